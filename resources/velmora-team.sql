-- The roles of a team that shares one Velmora database on a PostgreSQL server (15 or later). Run it once in that
-- database, after velmora-copydb made its tables, as a superuser or a role with CREATEROLE that owns them:
--
--     psql --dbname=velmora --file=velmora-team.sql
--
-- velmora_owner owns the tables. Its login connects with options='-c role=velmora_owner' in its connection string,
-- so that the tables a later version adds (made when the owner opens the database) are velmora_owner's too:
--
--     CREATE ROLE boss LOGIN IN ROLE velmora_owner;
--
-- velmora_members reads and writes the rows of every table, the ones added later included, and creates nothing:
--
--     CREATE ROLE anna LOGIN IN ROLE velmora_members;
--
-- Each running program holds up to three connections (the list's second and a lookup editor's); a login limited to
-- fewer still works, on fewer.

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velmora_owner') THEN
        CREATE ROLE velmora_owner NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velmora_members') THEN
        CREATE ROLE velmora_members NOLOGIN;
    END IF;
END
$$;

DO $$
DECLARE
    t record;
BEGIN
    FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = 'public' LOOP
        EXECUTE format('ALTER TABLE public.%I OWNER TO velmora_owner', t.tablename);
    END LOOP;
END
$$;

GRANT USAGE, CREATE ON SCHEMA public TO velmora_owner;
GRANT USAGE ON SCHEMA public TO velmora_members;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO velmora_members;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA public TO velmora_members;
ALTER DEFAULT PRIVILEGES FOR ROLE velmora_owner IN SCHEMA public
    GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO velmora_members;
ALTER DEFAULT PRIVILEGES FOR ROLE velmora_owner IN SCHEMA public
    GRANT USAGE, SELECT ON SEQUENCES TO velmora_members;
