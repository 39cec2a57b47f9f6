-- The empty Velmora database. Text columns compare and sort without regard to letter case through the
-- program's own Unicode-aware NOCASE collation, which every connection to the file registers. The indexes of the
-- lookups by a column stored as typed (a reseller's order number, a device type) read it as typed: the program
-- appends them to this script.
-- Dates are stored as yyyy-mm-dd text in DATE columns, yes/no as 0/1 in BOOLEAN columns.

CREATE TABLE Users (
    UserID INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT COLLATE NOCASE,
    Email TEXT COLLATE NOCASE,
    Address1 TEXT COLLATE NOCASE,
    Address2 TEXT COLLATE NOCASE,
    City TEXT COLLATE NOCASE,
    State TEXT COLLATE NOCASE,
    ZIP TEXT COLLATE NOCASE,
    Country TEXT COLLATE NOCASE,
    Phone TEXT COLLATE NOCASE,
    CellularPhone TEXT COLLATE NOCASE,
    BusinessPhone TEXT COLLATE NOCASE,
    Fax TEXT COLLATE NOCASE,
    UserRegistrationDate DATE,
    UserStatus INTEGER
);
CREATE INDEX Users_Email ON Users (Email);
CREATE INDEX Users_Name ON Users (Name);

CREATE TABLE Orders (
    OrderID INTEGER PRIMARY KEY AUTOINCREMENT,
    UserID INTEGER,
    ResellerID INTEGER,
    ResellerOrderID TEXT COLLATE NOCASE,
    ProductID INTEGER,
    DeviceType INTEGER,
    DeviceUniqueName TEXT COLLATE NOCASE,
    OrderDate DATE,
    Quantity INTEGER,
    Price REAL,
    Comments TEXT COLLATE NOCASE,
    RegCode TEXT COLLATE NOCASE,
    EmailSent BOOLEAN DEFAULT 0,
    Status TEXT COLLATE NOCASE,
    Special1 TEXT COLLATE NOCASE,
    Special2 TEXT COLLATE NOCASE,
    Special3 TEXT COLLATE NOCASE,
    Special4 TEXT COLLATE NOCASE
);
CREATE INDEX Orders_User ON Orders (UserID);
CREATE INDEX Orders_Reseller ON Orders (ResellerID);
CREATE INDEX Orders_DeviceType ON Orders (DeviceType);
-- Covers the monthly figures: a range of dates read without the rows themselves.
CREATE INDEX Orders_OrderDate ON Orders (OrderDate, ProductID, ResellerID, Quantity, Price);

CREATE TABLE Products (
    ProductID INTEGER PRIMARY KEY AUTOINCREMENT,
    ProductName TEXT COLLATE NOCASE,
    EmailFileName TEXT COLLATE NOCASE,
    AttachFileName TEXT COLLATE NOCASE,
    Subject TEXT COLLATE NOCASE,
    EmailAccount INTEGER,
    Price REAL
);
CREATE INDEX Products_Name ON Products (ProductName);
CREATE INDEX Products_EmailAccount ON Products (EmailAccount);

CREATE TABLE Preferences (
    fieldName TEXT COLLATE NOCASE NOT NULL UNIQUE,
    fieldValue TEXT COLLATE NOCASE
);

CREATE TABLE FileFormatMapping (
    ResellerID INTEGER PRIMARY KEY,
    resellerOrderID INTEGER DEFAULT 0,
    deviceUniqueName INTEGER DEFAULT 0,
    deviceType INTEGER DEFAULT 0,
    orderDate INTEGER DEFAULT 0,
    quantity INTEGER DEFAULT 0,
    productName INTEGER DEFAULT 0,
    Comments INTEGER DEFAULT 0,
    regCode INTEGER DEFAULT 0,
    status INTEGER DEFAULT 0,
    price INTEGER DEFAULT 0,
    special1 INTEGER DEFAULT 0,
    special2 INTEGER DEFAULT 0,
    special3 INTEGER DEFAULT 0,
    special4 INTEGER DEFAULT 0,
    userName INTEGER DEFAULT 0,
    email INTEGER DEFAULT 0,
    address1 INTEGER DEFAULT 0,
    address2 INTEGER DEFAULT 0,
    city INTEGER DEFAULT 0,
    state INTEGER DEFAULT 0,
    country INTEGER DEFAULT 0,
    zip INTEGER DEFAULT 0,
    phone INTEGER DEFAULT 0,
    cellPhone INTEGER DEFAULT 0,
    bsnsPhone INTEGER DEFAULT 0,
    fax INTEGER DEFAULT 0,
    skipLines INTEGER DEFAULT 0
);

CREATE TABLE Resellers (
    resellerID INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT COLLATE NOCASE
);

CREATE TABLE OrderStatuses (
    StatusID INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT COLLATE NOCASE
);

CREATE TABLE UserStatuses (
    StatusID INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT COLLATE NOCASE
);

CREATE TABLE DeviceType (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    DeviceType TEXT COLLATE NOCASE
);

CREATE TABLE MailAccounts (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT COLLATE NOCASE,
    address TEXT COLLATE NOCASE,
    SMTPServer TEXT COLLATE NOCASE,
    authentication BOOLEAN DEFAULT 0,
    userName TEXT COLLATE NOCASE,
    userPassword TEXT,
    CAFile TEXT,
    ParallelConnections INTEGER DEFAULT 4
);

CREATE TABLE MailLog (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    SentAt TEXT,
    RunKind TEXT,
    RunKey INTEGER,
    Recipients TEXT COLLATE NOCASE,
    Subject TEXT COLLATE NOCASE,
    Result INTEGER,
    ServerText TEXT COLLATE NOCASE
);

-- The import history: each run that wrote anything, and per row it wrote the row as it was before an update
-- (Image 0) and as the run left it (1 inserted, 2 updated), so that the run can be undone.
CREATE TABLE ImportRuns (
    RunID INTEGER PRIMARY KEY AUTOINCREMENT,
    StartTime TEXT,
    EndTime TEXT,
    ResellerID INTEGER,
    FileName TEXT COLLATE NOCASE,
    FileSize BIGINT,
    UserAction INTEGER,
    OrderAction INTEGER,
    UserStatus INTEGER,
    DeviceType INTEGER,
    Records INTEGER,
    NewUsers INTEGER,
    SkippedUsers INTEGER,
    UpdatedUsers INTEGER,
    NewOrders INTEGER,
    SkippedOrders INTEGER,
    UpdatedOrders INTEGER,
    Outcome TEXT,
    UndoOf INTEGER,
    UndoneBy INTEGER
);
CREATE TABLE ImportedUsers (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    RunID INTEGER,
    Image INTEGER,
    UserID INTEGER,
    Name TEXT COLLATE NOCASE,
    Email TEXT COLLATE NOCASE,
    Address1 TEXT COLLATE NOCASE,
    Address2 TEXT COLLATE NOCASE,
    City TEXT COLLATE NOCASE,
    State TEXT COLLATE NOCASE,
    ZIP TEXT COLLATE NOCASE,
    Country TEXT COLLATE NOCASE,
    Phone TEXT COLLATE NOCASE,
    CellularPhone TEXT COLLATE NOCASE,
    BusinessPhone TEXT COLLATE NOCASE,
    Fax TEXT COLLATE NOCASE,
    UserRegistrationDate DATE,
    UserStatus INTEGER
);
CREATE INDEX ImportedUsers_Run ON ImportedUsers (RunID);
CREATE TABLE ImportedOrders (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    RunID INTEGER,
    Image INTEGER,
    OrderID INTEGER,
    UserID INTEGER,
    ResellerID INTEGER,
    ResellerOrderID TEXT COLLATE NOCASE,
    ProductID INTEGER,
    DeviceType INTEGER,
    DeviceUniqueName TEXT COLLATE NOCASE,
    OrderDate DATE,
    Quantity INTEGER,
    Price DOUBLE PRECISION,
    Comments TEXT COLLATE NOCASE,
    RegCode TEXT COLLATE NOCASE,
    EmailSent BOOLEAN,
    Status TEXT COLLATE NOCASE,
    Special1 TEXT COLLATE NOCASE,
    Special2 TEXT COLLATE NOCASE,
    Special3 TEXT COLLATE NOCASE,
    Special4 TEXT COLLATE NOCASE
);
CREATE INDEX ImportedOrders_Run ON ImportedOrders (RunID);

INSERT INTO UserStatuses (name) VALUES ('Active');
INSERT INTO UserStatuses (name) VALUES ('Inactive');
INSERT INTO OrderStatuses (name) VALUES ('New');
INSERT INTO OrderStatuses (name) VALUES ('Registered');
INSERT INTO DeviceType (DeviceType) VALUES ('Palm OS');
INSERT INTO DeviceType (DeviceType) VALUES ('Pocket PC');
INSERT INTO DeviceType (DeviceType) VALUES ('Smartphone');
