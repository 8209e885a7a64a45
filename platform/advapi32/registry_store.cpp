// The registry's SQLite store (see registry_store.h).
#include "advapi32/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "kernel32/layer_root.h"
#include "kernel32/wide_string.h"

namespace win32::registry {
namespace {

// How long a writer waits for another writer before it fails with ERROR_TIMEOUT.
const int kWriterWaitMilliseconds = 2000;

std::string StorePath() { return LayerRoot() + "/registry.db"; }

bool MayWrite(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The nearest existing directory at or above path.
std::string ExistingAncestor(std::string path) {
    struct stat info;
    while (!path.empty() && stat(path.c_str(), &info) != 0) {
        size_t slash = path.find_last_of('/');
        path = (slash == std::string::npos || slash == 0) ? "/" : path.substr(0, slash);
    }
    return path;
}

struct Connection {
    std::mutex lock;
    sqlite3* db = nullptr;
    std::string path;
    pid_t pid = 0;
    bool writable = false;
    bool walChecked = false;   // the journal mode was looked at (writers only)
    bool schemaReady = false;  // both tables are known to exist
};

Connection& TheConnection() {
    static Connection* connection = new Connection;
    return *connection;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        prepared_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
        ok_ = prepared_ == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement& Bind(int index, int64_t value) {
        if (ok_) sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        if (ok_) sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int index, const std::string& bytes) {
        if (ok_) sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code (the preparation's own when that failed: a
    // damaged store already shows there).
    int Step() { return ok_ ? sqlite3_step(statement_) : prepared_; }
    int64_t Int(int column) { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement_, column)) : "";
    }
    std::string Blob(int column) {
        const void* blob = sqlite3_column_blob(statement_, column);
        return blob ? std::string(static_cast<const char*>(blob), sqlite3_column_bytes(statement_, column)) : "";
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int prepared_;
    bool ok_;
};

LSTATUS ErrorOf(int code) {
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_BADDB;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_TIMEOUT;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    default:
        return ERROR_CANTWRITE;
    }
}

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
    " folded TEXT NOT NULL, UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded));"
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES"
    " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'), (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER');";

void Close(Connection& c) {
    if (c.db && c.pid == getpid()) sqlite3_close(c.db);  // a forked child leaves its parent's alone
    c.db = nullptr;
}

// The open database, or null: with forWriting, a connection that may write (creating the
// store), else any connection; null with *error set when there is none. A missing store
// read without rights to create it behaves as an empty one: *error stays ERROR_SUCCESS.
// Opening reads and writes nothing: the tables are made by the first write.
sqlite3* Open(Connection& c, bool forWriting, LSTATUS* error) {
    *error = ERROR_SUCCESS;
    std::string path = StorePath();
    bool writable = StoreWritable();
    if (forWriting && !writable) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    if (c.db && (c.path != path || c.pid != getpid() || c.writable != writable)) Close(c);
    if (c.db) return c.db;
    struct stat info;
    bool exists = stat(path.c_str(), &info) == 0;
    if (!writable && !exists) return nullptr;
    if (writable && !MakeDirectories(LayerRoot())) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_FULLMUTEX;
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_close(db);
        *error = ErrorOf(code);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kWriterWaitMilliseconds);
    sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;", nullptr, nullptr, nullptr);
    if (writable) {
        // The write-ahead log and its index stay when the last connection closes, so a
        // reader without rights to create them can still read.
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    c.db = db;
    c.path = path;
    c.pid = getpid();
    c.writable = writable;
    c.walChecked = false;
    c.schemaReady = false;
    return db;
}

// Before a connection's first write: the store uses the write-ahead log, so readers never
// wait for a writer. The mode is kept in the file; converting an older store needs it to
// itself for a moment, and a store busy with another writer keeps its mode until the next
// connection tries.
void UseWriteAheadLog(Connection& c) {
    if (c.walChecked) return;
    c.walChecked = true;
    {
        Statement mode(c.db, "PRAGMA journal_mode");
        if (mode.Step() == SQLITE_ROW && mode.Text(0) == "wal") return;
    }
    sqlite3_exec(c.db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
}

// Whether both tables exist (a store that no writer has set up yet is empty).
int SchemaPresent(Connection& c, bool* present) {
    Statement query(c.db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
    int code = query.Step();
    if (code != SQLITE_ROW) return code;
    *present = query.Int(0) == 2;
    return SQLITE_OK;
}

// An open transaction of the cached connection, ended on every way out: COMMIT when the
// body succeeded, ROLLBACK otherwise (also when the body threw), so the connection never
// stays inside BEGIN and later calls of the process are not refused.
class OpenTransaction {
public:
    explicit OpenTransaction(sqlite3* db) : db_(db) {}
    ~OpenTransaction() {
        if (!ended_) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;
    int Commit() {
        int code = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        ended_ = code == SQLITE_OK;
        return code;
    }

private:
    sqlite3* db_;
    bool ended_ = false;
};

// Runs body inside one transaction (IMMEDIATE for writers); commits when it returns
// ERROR_SUCCESS, rolls back otherwise or when it throws (the exception goes on to the caller).
template <class Body>
LSTATUS Transaction(bool write, Body body) {
    Connection& c = TheConnection();
    std::lock_guard<std::mutex> guard(c.lock);
    LSTATUS error;
    sqlite3* db = Open(c, write, &error);
    if (!db) return error != ERROR_SUCCESS ? error : body(nullptr);
    if (write) UseWriteAheadLog(c);
    int code = sqlite3_exec(db, write ? "BEGIN IMMEDIATE;" : "BEGIN;", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return ErrorOf(code);
    OpenTransaction open(db);
    // The first error is the one reported: a failed rollback after it changes nothing.
    LSTATUS result = ERROR_SUCCESS;
    bool present = c.schemaReady;
    if (!present) {
        code = write ? sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) : SchemaPresent(c, &present);
        if (code != SQLITE_OK) result = ErrorOf(code);
        if (write) present = code == SQLITE_OK;
    }
    if (result == ERROR_SUCCESS) result = body(present ? db : nullptr);
    if (result == ERROR_SUCCESS) {
        code = open.Commit();
        if (code != SQLITE_OK) result = ErrorOf(code);
    }
    if (result != ERROR_SUCCESS) return result;
    if (present && !c.schemaReady) {
        c.schemaReady = true;
        if (write) {
            // Readable by every user, as the machine's registry is.
            for (const char* suffix : {"", "-wal", "-shm"}) chmod((c.path + suffix).c_str(), 0644);
        }
    }
    return result;
}

std::string Folded(const std::wstring& name) { return WideToUtf8(FoldCase(name)); }

// ERROR_SUCCESS if the key exists (a hive root always does), else ERROR_KEY_DELETED.
LSTATUS CheckKey(sqlite3* db, int64_t key) {
    if (key == kLocalMachine || key == kCurrentUser) return ERROR_SUCCESS;
    if (!db) return ERROR_KEY_DELETED;
    Statement query(db, "SELECT 1 FROM keys WHERE id = ?");
    return query.Bind(1, key).Step() == SQLITE_ROW ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LSTATUS FindChild(sqlite3* db, int64_t parent, const std::wstring& name, int64_t& id) {
    if (!db) return ERROR_FILE_NOT_FOUND;
    Statement query(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
    int code = query.Bind(1, parent).Bind(2, Folded(name)).Step();
    if (code == SQLITE_ROW) {
        id = query.Int(0);
        return ERROR_SUCCESS;
    }
    return code == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ErrorOf(code);
}

}  // namespace

bool StoreWritable() {
    std::string path = StorePath();
    struct stat info;
    std::string root = LayerRoot();
    if (stat(path.c_str(), &info) == 0) return MayWrite(path) && MayWrite(root);
    return MayWrite(ExistingAncestor(root));
}

LSTATUS FindKey(int64_t parent, const std::vector<std::wstring>& path, bool create, int64_t& id, bool& created) {
    created = false;
    // Look first without writing: opening an existing key needs no write rights.
    LSTATUS result = Transaction(false, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, parent);
        if (check != ERROR_SUCCESS) return check;
        int64_t current = parent;
        for (const std::wstring& component : path) {
            LSTATUS found = FindChild(db, current, component, current);
            if (found != ERROR_SUCCESS) return found;
        }
        id = current;
        return ERROR_SUCCESS;
    });
    if (result != ERROR_FILE_NOT_FOUND || !create) return result;
    if (!StoreWritable()) return ERROR_ACCESS_DENIED;
    return Transaction(true, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, parent);
        if (check != ERROR_SUCCESS) return check;
        int64_t current = parent;
        for (const std::wstring& component : path) {
            LSTATUS found = FindChild(db, current, component, current);
            if (found == ERROR_SUCCESS) continue;
            if (found != ERROR_FILE_NOT_FOUND) return found;
            Statement insert(db, "INSERT INTO keys(parent, name, folded) VALUES(?, ?, ?)");
            int code = insert.Bind(1, current).Bind(2, WideToUtf8(component)).Bind(3, Folded(component)).Step();
            if (code != SQLITE_DONE) return ErrorOf(code);
            current = sqlite3_last_insert_rowid(db);
            created = true;
        }
        id = current;
        return ERROR_SUCCESS;
    });
}

LSTATUS GetValue(int64_t key, const std::wstring& name, Value& value) {
    return Transaction(false, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, key);
        if (check != ERROR_SUCCESS) return check;
        if (!db) return ERROR_FILE_NOT_FOUND;
        Statement query(db, "SELECT name, type, data FROM vals WHERE key = ? AND folded = ?");
        int code = query.Bind(1, key).Bind(2, Folded(name)).Step();
        if (code == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
        if (code != SQLITE_ROW) return ErrorOf(code);
        value.name = Utf8ToWide(query.Text(0));
        value.type = static_cast<DWORD>(query.Int(1));
        value.data = query.Blob(2);
        return ERROR_SUCCESS;
    });
}

LSTATUS SetValue(int64_t key, const std::wstring& name, DWORD type, const std::string& data) {
    return Transaction(true, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, key);
        if (check != ERROR_SUCCESS) return check;
        // An existing value keeps its place in the enumeration order and its spelling.
        Statement update(db, "UPDATE vals SET type = ?, data = ? WHERE key = ? AND folded = ?");
        int code = update.Bind(1, type).BindBlob(2, data).Bind(3, key).Bind(4, Folded(name)).Step();
        if (code != SQLITE_DONE) return ErrorOf(code);
        if (sqlite3_changes(db) > 0) return ERROR_SUCCESS;
        Statement insert(db, "INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?)");
        code = insert.Bind(1, key).Bind(2, WideToUtf8(name)).Bind(3, Folded(name)).Bind(4, type).BindBlob(5, data).Step();
        return code == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(code);
    });
}

LSTATUS DeleteValue(int64_t key, const std::wstring& name) {
    if (!StoreWritable()) return ERROR_ACCESS_DENIED;
    return Transaction(true, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, key);
        if (check != ERROR_SUCCESS) return check;
        Statement erase(db, "DELETE FROM vals WHERE key = ? AND folded = ?");
        int code = erase.Bind(1, key).Bind(2, Folded(name)).Step();
        if (code != SQLITE_DONE) return ErrorOf(code);
        return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS ListValues(int64_t key, std::vector<Value>& values) {
    values.clear();
    return Transaction(false, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, key);
        if (check != ERROR_SUCCESS || !db) return check;
        Statement query(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid");
        query.Bind(1, key);
        int code;
        while ((code = query.Step()) == SQLITE_ROW)
            values.push_back(Value{Utf8ToWide(query.Text(0)), static_cast<DWORD>(query.Int(1)), query.Blob(2)});
        return code == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(code);
    });
}

LSTATUS ListSubkeys(int64_t key, std::vector<std::wstring>& names) {
    names.clear();
    return Transaction(false, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, key);
        if (check != ERROR_SUCCESS || !db) return check;
        Statement query(db, "SELECT name FROM keys WHERE parent = ? ORDER BY folded");
        query.Bind(1, key);
        int code;
        while ((code = query.Step()) == SQLITE_ROW) names.push_back(Utf8ToWide(query.Text(0)));
        return code == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(code);
    });
}

LSTATUS DeleteTree(int64_t key, bool keepKey) {
    if (!StoreWritable()) return ERROR_ACCESS_DENIED;
    if (!keepKey && (key == kLocalMachine || key == kCurrentUser)) return ERROR_ACCESS_DENIED;
    return Transaction(true, [&](sqlite3* db) -> LSTATUS {
        LSTATUS check = CheckKey(db, key);
        if (check != ERROR_SUCCESS) return check;
        const char* sql =
            "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1"
            " UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
            " SELECT id FROM tree";
        std::vector<int64_t> doomed;
        {
            Statement query(db, sql);
            query.Bind(1, key);
            int code;
            while ((code = query.Step()) == SQLITE_ROW) doomed.push_back(query.Int(0));
            if (code != SQLITE_DONE) return ErrorOf(code);
        }
        if (!keepKey) doomed.push_back(key);
        for (int64_t id : doomed) {
            Statement values(db, "DELETE FROM vals WHERE key = ?");
            Statement keys(db, "DELETE FROM keys WHERE id = ?");
            if (values.Bind(1, id).Step() != SQLITE_DONE || keys.Bind(1, id).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
        }
        if (keepKey) {
            Statement values(db, "DELETE FROM vals WHERE key = ?");
            if (values.Bind(1, key).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace win32::registry
