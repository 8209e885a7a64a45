// The registry's durable store. Internal to the layer.
//
// One SQLite database, "<layer root>/registry.db", holds every hive: a table of keys
// (id, parent, name as given, case-folded name) and a table of values (key, name as
// given, case-folded name, type, data as raw bytes). Names are compared case-
// insensitively through the folded column. Each change is one transaction, so a process
// that dies in the middle of a write leaves the store as it was before it.
//
// Waiting. The store keeps a write-ahead log: readers never wait for a writer, and opening
// a connection writes nothing (the tables are made by the first write, a store without
// them reads as empty). A writer waits up to two seconds for another writer and then
// fails with ERROR_TIMEOUT. A damaged store (not a database, or corrupt pages) gives
// ERROR_BADDB. The log and its index are kept beside the database ("-wal", "-shm",
// readable by all) so that a reader without rights to create files there can read.
//
// Rights: the store may be written when the caller may write the database file and its
// directory (or create them), and the owner-write permission bit is set on both. The bit
// rule means an administrator who marks the store read-only (chmod a-w) makes it read-only
// for everyone, the super-user included, as the file system alone would not.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win32::registry {

constexpr int64_t kLocalMachine = 1;
constexpr int64_t kCurrentUser = 2;

struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::string data;  // stored bytes (strings as UTF-16LE)
};

// Whether the store may be written by this process now.
bool StoreWritable();

// Finds the key at the path below parent; with create, makes the missing keys (one
// transaction) and reports whether any was made. ERROR_FILE_NOT_FOUND when absent,
// ERROR_ACCESS_DENIED when it would have to be created in a store that may not be written,
// ERROR_KEY_DELETED when parent no longer exists.
LSTATUS FindKey(int64_t parent, const std::vector<std::wstring>& path, bool create, int64_t& id, bool& created);

LSTATUS GetValue(int64_t key, const std::wstring& name, Value& value);
LSTATUS SetValue(int64_t key, const std::wstring& name, DWORD type, const std::string& data);
LSTATUS DeleteValue(int64_t key, const std::wstring& name);

// Values in the order they were first set; subkey names in case-insensitive order.
LSTATUS ListValues(int64_t key, std::vector<Value>& values);
LSTATUS ListSubkeys(int64_t key, std::vector<std::wstring>& names);

// Deletes the key's values and subkeys; the key itself too unless keepKey.
LSTATUS DeleteTree(int64_t key, bool keepKey);

}  // namespace win32::registry
