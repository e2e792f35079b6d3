// One SQLite file of the inventory (the inventory itself, a watcher's spool):
// how it is opened, held, checked, migrated and kept durable, written once
// for both.
//
// A writer holds the file for its life (flock, which SQLite's own POSIX
// locks do not see and the kernel lets go however the process ends), makes a
// new file 0640 in directories made 0750, and brings an older schema up to
// date in one transaction. Readers change nothing and also open a file on a
// read-only medium. Neither follows a symbolic link in the last component or
// opens anything but a regular file. Commits are durable: write-ahead
// logging with synchronous=FULL, so a commit survives a power cut. A writer
// checks an existing file (PRAGMA quick_check) before it writes to it, and
// refuses a damaged one with the way to recover it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace quillan::inventory {

struct SqliteFileKind {
  const char* what;      // "inventory", "spool": in messages
  const char* notOurs;   // "not an inventory": the start of a refusal
  std::int32_t applicationId;
  int version;           // the schema this build writes
  // A file of this version without the application id is taken as ours
  // (files made before the id was set); 0: none.
  int unmarkedVersion;
  int writerBusyMs;
  // SQL that makes a new file's tables.
  std::string (*create)();
  // SQL that brings a file of version `to` - 1 to version `to`.
  std::string (*upgrade)(int to);
  // What to do with a damaged file of this kind, to follow "PATH: why";
  // null: save what it holds with sqlite3's .recover.
  std::string (*damageAdvice)(const std::string& path) = nullptr;
  // The writer leaves the write-ahead log and its index in place when it
  // closes (SQLite's persistent WAL), so that a reader never has to make
  // them: one that may not write beside the file still reads it, and one
  // that may writes nothing there.
  bool keepLogForReaders = false;
};

enum class FileRole { kWriter, kReader };

// How a reader opens a file for sqlite3_open_v2 without making any file
// beside it: read-only beside a writer's log, or, while there is none (or
// the medium is read-only), as unchanging until a log appears.
struct SqliteReaderOpening {
  std::string name;
  int flags;
  bool unchanging;
};
SqliteReaderOpening ReaderOpening(const std::string& path, bool readOnlyMedium = false);

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

class SqliteFile {
 public:
  // Null with `error` ("PATH: why") when the file cannot be used; a refused
  // file, and one whose migration failed, is left as it was.
  static std::unique_ptr<SqliteFile> Open(const std::string& path, const SqliteFileKind& kind,
                                          FileRole role, std::string& error);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  sqlite3* Db() const { return db_.get(); }
  const std::string& Path() const { return path_; }
  // The file's schema version (a reader may see an older one).
  int Version() const { return version_; }
  // A reader opened while no write-ahead log was there (no writer had the
  // file open since it was last closed) reads the file as it is, making no
  // log of its own; true once a log has appeared beside the file (a writer
  // started), after which the file is to be opened anew.
  bool LogAppeared() const;
  // One more writing connection for another thread, with the same settings.
  SqliteHandle Another(std::string& error) const;

 private:
  SqliteFile() = default;
  bool OpenAs(FileRole role, std::string& error);
  bool Check(FileRole role, std::string& error);
  bool Build(std::string& error);
  bool QuickCheck(std::string& error);
  std::string RecoveryAdvice() const;

  std::string path_;
  const SqliteFileKind* kind_ = nullptr;
  SqliteHandle db_;
  int holdFd_ = -1;
  int version_ = 0;
  bool empty_ = false;
  bool withoutLog_ = false;  // a reader that found no write-ahead log
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when it goes without a commit.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(sqlite3* db) : db_(db) {}
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  bool Begin(std::string& error);
  bool Commit(std::string& error);

 private:
  sqlite3* db_;
  bool open_ = false;
};

// When the last failure on `db` was damage to the file (SQLITE_CORRUPT,
// SQLITE_NOTADB after it opened): what to say so that a person can save
// what it holds. Empty otherwise.
std::string DamageAdvice(sqlite3* db, const std::string& path);

// Makes the missing directories of `path` (the file's parents), 0750.
bool MakeParentDirectories(const std::string& path, std::string& error);

}  // namespace quillan::inventory
