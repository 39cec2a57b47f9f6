#include "import/ImportPipeline.h"

#include "data/Database.h"
#include "data/PreparedStatement.h"
#include "data/StoredText.h"
#include "import/ImportReader.h"
#include "import/ImportRun.h"

#include <QElapsedTimer>
#include <deque>

namespace {

// A group's transaction, lock, lookups and commit cost the server about as much whatever the group's size: 200
// lines share them where 100 did, and a group still holds the lock for only some 20 ms. A run starts with groups
// of kGroupLines; groups that commit well within their time double, up to kMostGroupLines, which halves the round
// trips over a slow network.
constexpr int kGroupLines = 200;
constexpr int kMostGroupLines = 400;
// A group that took longer than this halves the next, so that a slow server or network still commits every line
// within the run's time.
constexpr qint64 kGroupWithinMs = 50;

// For each address of an array, in its order: the lowest key of the rows that equal it, and the place (from 1) of
// the array's first address equal to it. Equal by the rule of SameTextSql, as on SQLite.
QString UsersSql()
{
    return QStringLiteral("SELECT (SELECT min(UserID) FROM Users WHERE %1), first_value(e.i) OVER (PARTITION BY %2 "
                          "ORDER BY e.i) FROM unnest(CAST(?1 AS text ARRAY)) WITH ORDINALITY AS e(v, i) ORDER BY e.i")
        .arg(SameTextSql(QStringLiteral("Email"), QStringLiteral("e.v"), SqlEngine::Postgres),
             PgTextKeySql(QStringLiteral("e.v")));
}

// The same for the pairs of two arrays, of product keys and of reseller's order IDs.
QString OrdersSql()
{
    return QStringLiteral("SELECT (SELECT min(OrderID) FROM Orders WHERE ProductID = e.p AND %1), first_value(e.i) "
                          "OVER (PARTITION BY e.p, %2 ORDER BY e.i) FROM unnest(CAST(?1 AS integer ARRAY), CAST(?2 "
                          "AS text ARRAY)) WITH ORDINALITY AS e(p, v, i) ORDER BY e.i")
        .arg(SameTextSql(QStringLiteral("ResellerOrderID"), QStringLiteral("e.v"), SqlEngine::Postgres),
             PgTextKeySql(QStringLiteral("e.v"), StoredFormOf(u"ResellerOrderID")));
}

// A user or an order as a line of a group meets it.
struct Found
{
    // The lowest key in the database; 0 for none.
    int key = 0;
    // The group's first line with an equal address or order, this line's own index when none is before it.
    int first = 0;
};

struct GroupLine
{
    const FileLine* line = nullptr;
    Found user;
    Found order;
    LineKeys keys;
    Decision userDecision = Decision::Insert;
    Decision orderDecision = Decision::Insert;
    // The place of the user's insert among the group's new users, from 0.
    int userInsert = -1;
};

// The runs of a group's lookups in the batch.
struct LookupRuns
{
    // The names the run has not looked up yet, each once.
    QHash<QString, int> products, devices;
    int users = -1;
    // -1 while the products' keys are not known.
    int orders = -1;
};

QByteArray ArrayOf(const QByteArray& elements)
{
    return '{' + elements + '}';
}

class Pipeline
{
public:
    Pipeline(ImportRun& run, ImportReader& reader)
        : m_run(run)
        , m_reader(reader)
        , m_batch(run.db->NewBatch())
    {
        m_users.Prepare(*run.db, UsersSql());
        m_orders.Prepare(*run.db, OrdersSql());
        PrepareGroupWrites(run, m_writes, m_rows);
    }

    bool ImportLines();

private:
    // A line the line-by-line path would give no message, question or failure before its lookups.
    static bool Takes(const FileLine& line) { return line.cut && !line.failure && !line.wrongDate; }
    size_t Waiting() const { return m_pending.size(); }
    // The first `lines` waiting lines are imported.
    void Done(size_t lines);
    bool ImportPending();
    bool ImportGroup();
    // The first round trip, and a second when a product was new: the transaction and its lock, the lookups of the
    // users, the products and device types the run has not met, and the orders.
    bool LookUp(std::vector<GroupLine>& lines);
    LookupRuns AddLookUps(const std::vector<GroupLine>& lines);
    bool ReadLookUps(std::vector<GroupLine>& lines, LookupRuns& runs);
    int AddOrderLookup(const std::vector<GroupLine>& lines);
    // The number of lines from the start that the group takes: a line that would ask, whose product is not
    // found, that updates a row an earlier line of the group inserts, or whose new order is of a user an earlier
    // line inserts, ends it.
    int Decide(std::vector<GroupLine>& lines);
    // What becomes of an existing user or order: false when the line cannot be in the group.
    bool DecideExisting(ExistingAction action, bool keyKnown, Decision* decision) const;
    // The last round trip: the group's writes as one set-based statement, and the commit; with them the next
    // group's first round trip when that group's lines are read and no line of this one goes line by line. False
    // when this group's writes failed; a failure of the next group's lookups leaves them to its own turn.
    bool Write(std::vector<GroupLine>& lines, int taken);
    // The writes of the group's first `taken` lines, as one run of the batch; its index.
    int AddWrites(std::vector<GroupLine>& lines, int taken);
    // The next group's lines, whose lookups went after this group's commit: looked up when the batch ran through.
    void LookUpNext(LookupRuns& runs, std::vector<GroupLine>&& next, bool ran);
    bool RunBatch();

    ImportRun& m_run;
    ImportReader& m_reader;
    std::unique_ptr<StatementBatch> m_batch;
    ImportStatement m_users;
    ImportStatement m_orders;
    ImportStatement m_writes;
    GroupRows m_rows;
    // Lines read and not yet imported, in file order; a group points into it, which lines read later leave in
    // place.
    std::deque<FileLine> m_pending;
    int m_groupLines = kGroupLines;
    // The next group, looked up in its open transaction with the last group's writes; empty when none is.
    std::vector<GroupLine> m_lookedUp;
};

bool Pipeline::ImportLines()
{
    while (const FileLine* line = m_reader.Next()) {
        if (Takes(*line)) {
            m_pending.push_back(*line);
            // Two groups' lines, so that the next group's lookups can go with this group's writes.
            if (Waiting() >= size_t(2 * m_groupLines) && !ImportGroup())
                return false;
            continue;
        }
        // The lines before it are committed before its message or failure.
        if (!ImportPending() || !ImportLineInTurn(m_run, *line))
            return false;
    }
    return ImportPending();
}

void Pipeline::Done(size_t lines)
{
    m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(lines));
}

bool Pipeline::ImportPending()
{
    while (Waiting() > 0)
        if (!ImportGroup())
            return false;
    return true;
}

bool Pipeline::RunBatch()
{
    DbError error;
    int failed = 0;
    return m_batch->Run(&error, &failed);
}

int Pipeline::AddOrderLookup(const std::vector<GroupLine>& lines)
{
    QByteArray products, orders;
    for (const GroupLine& g : lines) {
        const ImportRecord& record = g.line->record;
        AppendArrayInteger(products, m_run.productByName.value(record.text[kProductName]));
        AppendArrayText(orders, record.Bound(kResellerOrderID));
    }
    m_orders.BindBytes(1, ArrayOf(products));
    m_orders.BindBytes(2, ArrayOf(orders));
    return m_orders.AddTo(*m_batch);
}

bool Pipeline::LookUp(std::vector<GroupLine>& lines)
{
    m_batch->Clear();
    LookupRuns runs = AddLookUps(lines);
    return RunBatch() && ReadLookUps(lines, runs);
}

LookupRuns Pipeline::AddLookUps(const std::vector<GroupLine>& lines)
{
    ImportStatements& s = m_run.statements;
    s.groupBegin.AddTo(*m_batch);
    s.groupLock.AddTo(*m_batch);
    QByteArray emails;
    LookupRuns runs;
    QHash<QString, int>& products = runs.products;
    QHash<QString, int>& devices = runs.devices;
    for (const GroupLine& g : lines) {
        const ImportRecord& record = g.line->record;
        AppendArrayText(emails, record.Bound(kEmail));
        const QString& product = record.text[kProductName];
        if (!m_run.productByName.contains(product) && !products.contains(product)) {
            s.productByName.BindText(1, EncodeForDatabase(product));
            products.insert(product, s.productByName.AddTo(*m_batch));
        }
        const QString& device = record.text[kDeviceType];
        if (!device.isEmpty() && !m_run.deviceTypeByName.Find(device) && !devices.contains(device)) {
            s.deviceTypeByName.BindText(1, device);
            devices.insert(device, s.deviceTypeByName.AddTo(*m_batch));
        }
    }
    m_users.BindBytes(1, ArrayOf(emails));
    runs.users = m_users.AddTo(*m_batch);
    // The orders are looked up by their product's key.
    if (products.isEmpty())
        runs.orders = AddOrderLookup(lines);
    return runs;
}

bool Pipeline::ReadLookUps(std::vector<GroupLine>& lines, LookupRuns& runs)
{
    QHash<QString, int>& products = runs.products;
    // In the order of the lines, as the line-by-line path meets them.
    for (const GroupLine& g : lines) {
        const QString& product = g.line->record.text[kProductName];
        if (const auto run = products.constFind(product); run != products.constEnd()) {
            const int key = int(m_batch->Integer(*run, 0, 0, 0));
            m_run.productByName.insert(product, key);
            m_run.preview.products.append({product, key != 0});
            products.erase(run);
        }
    }
    for (auto run = runs.devices.constBegin(); run != runs.devices.constEnd(); ++run)
        m_run.deviceTypeByName.Insert(run.key(), int(m_batch->Integer(*run, 0, 0, 0)));
    for (int i = 0; i < int(lines.size()); ++i)
        lines[i].user
            = {int(m_batch->Integer(runs.users, i, 0, 0)), int(m_batch->Integer(runs.users, i, 1, i + 1)) - 1};
    if (runs.orders < 0) {
        m_batch->Clear();
        runs.orders = AddOrderLookup(lines);
        if (!RunBatch())
            return false;
    }
    for (int i = 0; i < int(lines.size()); ++i)
        lines[i].order
            = {int(m_batch->Integer(runs.orders, i, 0, 0)), int(m_batch->Integer(runs.orders, i, 1, i + 1)) - 1};
    return true;
}

bool Pipeline::DecideExisting(ExistingAction action, bool keyKnown, Decision* decision) const
{
    // An update of a row inserted earlier in the group needs its key, which the group has only after its writes.
    if (action == ExistingAction::Ask || (action == ExistingAction::Update && !keyKnown))
        return false;
    *decision = action == ExistingAction::Skip ? Decision::Skip : Decision::Update;
    return true;
}

int Pipeline::Decide(std::vector<GroupLine>& lines)
{
    for (int i = 0; i < int(lines.size()); ++i) {
        GroupLine& g = lines[i];
        const ImportRecord& record = g.line->record;
        g.keys.productID = m_run.productByName.value(record.text[kProductName]);
        if (g.keys.productID == 0)
            return i;
        g.keys.deviceType = DeviceTypeKey(m_run, record.text[kDeviceType]);
        // A line without an address is a user of its own; any other finds the lowest key of its address, or the
        // user the group's first line of that address inserts.
        if (!record.text[kEmail].isEmpty() && (g.user.key != 0 || g.user.first != i)) {
            g.keys.userID = g.user.key;
            if (!DecideExisting(m_run.userAction, g.user.key != 0, &g.userDecision))
                return i;
        }
        if (g.order.key != 0 || g.order.first != i) {
            g.keys.orderID = g.order.key;
            if (!DecideExisting(m_run.orderAction, g.order.key != 0, &g.orderDecision))
                return i;
        }
        // A new order needs its user's key when it is sent: a user an earlier line of the group inserts has none yet.
        if (g.orderDecision == Decision::Insert && g.userDecision != Decision::Insert && g.keys.userID == 0)
            return i;
    }
    return int(lines.size());
}

int Pipeline::AddWrites(std::vector<GroupLine>& lines, int taken)
{
    // A row several lines update is sent once, with the last of those lines' values (UPDATE ... FROM would take
    // any one of them): every update of a table writes the same columns, so nothing of the earlier ones stays.
    // The earlier values never reach the server, and so a trigger or a NUL that would refuse only them is not met.
    QHash<int, int> lastUserUpdate, lastOrderUpdate;
    for (int i = 0; i < taken; ++i) {
        const GroupLine& g = lines[i];
        if (g.userDecision == Decision::Update)
            lastUserUpdate.insert(g.keys.userID, i);
        if (g.orderDecision == Decision::Update)
            lastOrderUpdate.insert(g.keys.orderID, i);
    }
    int userInserts = 0;
    for (int i = 0; i < taken; ++i) {
        GroupLine& g = lines[i];
        const ImportRecord& record = g.line->record;
        LineKeys keys = g.keys;
        if (g.userDecision == Decision::Insert) {
            g.userInsert = userInserts++;
            AddUserRow(m_run, g.userDecision, record, keys, m_rows);
            keys.userID = -userInserts;
        } else if (g.userDecision == Decision::Update && lastUserUpdate.value(keys.userID) == i) {
            AddUserRow(m_run, g.userDecision, record, keys, m_rows);
        }
        if (g.orderDecision == Decision::Insert
            || (g.orderDecision == Decision::Update && lastOrderUpdate.value(keys.orderID) == i))
            AddOrderRow(m_run, g.orderDecision, record, keys, m_rows);
    }
    BindGroupRows(m_writes, m_rows);
    return m_writes.AddTo(*m_batch);
}

bool Pipeline::Write(std::vector<GroupLine>& lines, int taken)
{
    ImportStatements& s = m_run.statements;
    m_batch->Clear();
    const int writes = AddWrites(lines, taken);
    const int commit = s.commit.AddTo(*m_batch);
    std::vector<GroupLine> next;
    LookupRuns nextRuns;
    if (taken == int(lines.size()) && Waiting() > lines.size()) {
        next.resize(std::min(size_t(m_groupLines), Waiting() - lines.size()));
        for (size_t i = 0; i < next.size(); ++i)
            next[i].line = &m_pending[lines.size() + i];
        nextRuns = AddLookUps(next);
    }
    DbError error;
    int failed = 0;
    const bool ran = m_batch->Run(&error, &failed);
    if (!ran && failed <= commit)
        return false;
    m_run.group.Closed();
    // The last statement is the last line's, as the line-by-line path leaves it for a failure's report.
    for (int i = taken - 1; i >= 0; --i) {
        GroupLine& g = lines[i];
        if (g.userInsert >= 0)
            g.keys.userID = int(m_batch->Integer(writes, g.userInsert, 0, 0));
        if (ImportStatement* statement = BoundOrderWrite(m_run, g.orderDecision, g.line->record, g.keys)) {
            m_run.lastStatement = statement;
            break;
        }
        if (g.userDecision != Decision::Skip) {
            m_run.lastStatement = BoundUserWrite(m_run, g.userDecision, g.line->record, g.keys);
            break;
        }
    }
    if (!next.empty())
        LookUpNext(nextRuns, std::move(next), ran);
    return true;
}

void Pipeline::LookUpNext(LookupRuns& runs, std::vector<GroupLine>&& next, bool ran)
{
    if (ran && ReadLookUps(next, runs)) {
        m_lookedUp = std::move(next);
        // Open until the group's own writes commit it; a failure of the run before then ends it.
        m_run.group.Opened();
        return;
    }
    // This group is committed; the next one is looked up again in its turn.
    RollBackQuietly(m_run);
}

bool Pipeline::ImportGroup()
{
    QElapsedTimer clock;
    clock.start();
    std::vector<GroupLine> lines = std::exchange(m_lookedUp, {});
    const bool lookedUp = !lines.empty();
    if (!lookedUp) {
        // Lines written line by line since the last commit are committed first: the group is a transaction of its
        // own.
        Commit(m_run);
        lines.resize(std::min(size_t(m_groupLines), Waiting()));
        for (size_t i = 0; i < lines.size(); ++i)
            lines[i].line = &m_pending[i];
    }
    int taken = 0;
    if (!(lookedUp || LookUp(lines)) || !Write(lines, taken = Decide(lines))) {
        // Nothing of the group is written. The line-by-line path meets the failure on its line, tells it with
        // its statement, and commits the lines before it.
        RollBackQuietly(m_run);
        for (const GroupLine& g : lines)
            if (!ImportLineInTurn(m_run, *g.line))
                return false;
        Done(lines.size());
        return true;
    }
    m_run.groupedLines += taken;
    for (int i = 0; i < taken; ++i) {
        const GroupLine& g = lines[i];
        StartLine(m_run, *g.line);
        NoteProduct(m_run, g.keys.productID, g.line->record.text[kProductName]);
        CountLine(m_run, g.userDecision, g.orderDecision);
    }
    const qint64 ms = clock.elapsed();
    m_groupLines = ms > kGroupWithinMs ? std::max(1, m_groupLines / 2)
        : ms < kGroupWithinMs / 2      ? std::min(kMostGroupLines, m_groupLines * 2)
                                       : m_groupLines;
    // The line that ended the group, after it was committed.
    const bool ended = taken < int(lines.size());
    const bool imported = !ended || ImportLineInTurn(m_run, *lines[taken].line);
    Done(taken + (ended ? 1 : 0));
    return imported;
}

} // namespace

bool PipelineLines(ImportRun& run, ImportReader& reader)
{
    return Pipeline(run, reader).ImportLines();
}
