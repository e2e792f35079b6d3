#include "sqlite_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sqlite_statement.h"

namespace quillan::inventory {
namespace {

bool Fail(std::string& error, const std::string& path, const std::string& why) {
  error = path + ": " + why;
  return false;
}

// A path as an SQLite URI's path part.
std::string UriPath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[(c >> 4) & 15];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

bool Connect(const std::string& name, int flags, int busyMs, SqliteHandle& out,
             std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX |
                                                        SQLITE_OPEN_NOFOLLOW, nullptr);
  out.reset(db);
  if (rc != SQLITE_OK) {
    error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    return false;
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, busyMs);
  return true;
}

// Durable commits: a commit survives the process's death at any moment,
// and with FULL a power cut too; readers work beside the writer.
bool MakeDurable(sqlite3* db, std::string& error) {
  return ExecuteSql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", error);
}

// A writer of a kind read beside it leaves the log and its index when it
// closes; the log emptied, so that nothing of it outlives the checkpoint.
// The same limit bounds the log while the writer runs.
bool KeepLog(sqlite3* db, const SqliteFileKind& kind, std::string& error) {
  if (!kind.keepLogForReaders) return true;
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  return ExecuteSql(db, "PRAGMA journal_size_limit=67108864", error);
}

// The write-ahead log and its shared-memory index beside the file.
bool LogBeside(const std::string& path) {
  struct stat info {};
  return stat((path + "-wal").c_str(), &info) == 0 && stat((path + "-shm").c_str(), &info) == 0;
}

std::string DamageAdviceText(const std::string& path) {
  return "; stop using it and save what it holds with: sqlite3 " + path + " .recover | sqlite3 " +
         path + ".recovered";
}

}  // namespace

std::string DamageAdvice(sqlite3* db, const std::string& path) {
  const int code = sqlite3_errcode(db) & 0xFF;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? DamageAdviceText(path) : "";
}

bool MakeParentDirectories(const std::string& path, std::string& error) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string dir = path.substr(0, at);
    if (mkdir(dir.c_str(), 0750) != 0 && errno != EEXIST)
      return Fail(error, path, "cannot make its directory " + dir + ": " + std::strerror(errno));
  }
  return true;
}

std::unique_ptr<SqliteFile> SqliteFile::Open(const std::string& path, const SqliteFileKind& kind,
                                             FileRole role, std::string& error) {
  std::unique_ptr<SqliteFile> file(new SqliteFile);
  file->path_ = path;
  file->kind_ = &kind;
  if (!file->OpenAs(role, error) || !file->Check(role, error)) return nullptr;
  if (role == FileRole::kWriter && !file->Build(error)) return nullptr;
  return file;
}

SqliteFile::~SqliteFile() {
  // SQLite's own locks are POSIX locks of this process: the writer's mark
  // is let go only once the connection is closed.
  db_.reset();
  if (holdFd_ >= 0) close(holdFd_);
}

bool SqliteFile::OpenAs(FileRole role, std::string& error) {
  const bool writer = role == FileRole::kWriter;
  if (writer && !MakeParentDirectories(path_, error)) return false;
  // The file is looked at before SQLite sees it: no link followed, nothing
  // but a regular file (a FIFO would hang the open), and for a writer a new
  // file that only its owner and group can read. A reader looks through a
  // path descriptor, which opens nothing: closing a descriptor that opened
  // the file would drop every POSIX lock this process holds on it, the
  // shared lock of each SQLite connection already reading it included. A
  // writer closing then takes itself for the last, and removes the
  // write-ahead log and its index under those readers, who see no later
  // commit (a `quillan serve` beside a restarted watcher).
  const int flags = writer ? O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                           : O_PATH | O_NOFOLLOW | O_CLOEXEC;
  const int fd = open(path_.c_str(), flags, 0640);
  if (fd < 0) {
    if (errno == ENOENT) return Fail(error, path_, std::string("no ") + kind_->what + " here (no such file)");
    if (errno == ELOOP) return Fail(error, path_, "a symbolic link; give the file itself");
    return Fail(error, path_, std::strerror(errno));
  }
  struct stat info {};
  struct statvfs medium {};
  const bool link = fstat(fd, &info) == 0 && S_ISLNK(info.st_mode);  // O_PATH opens the link
  const bool regular = !link && S_ISREG(info.st_mode);
  const bool readOnlyMedium = fstatvfs(fd, &medium) == 0 && (medium.f_flag & ST_RDONLY) != 0;
  if (writer) {
    holdFd_ = fd;
  } else {
    close(fd);
  }
  if (link) return Fail(error, path_, "a symbolic link; give the file itself");
  if (!regular) return Fail(error, path_, "not a regular file");
  if (writer && flock(holdFd_, LOCK_EX | LOCK_NB) != 0)
    return Fail(error, path_,
                errno == EWOULDBLOCK ? std::string("another watcher holds this ") + kind_->what
                                     : std::string(std::strerror(errno)));
  std::string why;
  bool opened;
  if (writer) {
    opened = Connect(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kind_->writerBusyMs, db_,
                     why);
    if (opened) opened = KeepLog(db_.get(), *kind_, why);
  } else {
    // A reader waits out the writer's short moments (a checkpoint's end).
    const SqliteReaderOpening how = ReaderOpening(path_, readOnlyMedium);
    withoutLog_ = how.unchanging && !readOnlyMedium;
    opened = Connect(how.name, how.flags, 5000, db_, why);
  }
  return opened || Fail(error, path_, why);
}

SqliteReaderOpening ReaderOpening(const std::string& path, bool readOnlyMedium) {
  // Nothing can write there, or no writer has the file open (a writer in
  // WAL mode keeps its log beside the file while it runs, and ours when it
  // has closed too): the file holds every commit and does not change until
  // a writer starts, which the log's appearing tells. A plain reader would
  // make the log and its shared memory itself wherever the directory lets
  // it, files that would then stay.
  if (readOnlyMedium || !LogBeside(path))
    return {"file:" + UriPath(path) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, true};
  return {path, SQLITE_OPEN_READONLY, false};
}

bool SqliteFile::LogAppeared() const { return withoutLog_ && LogBeside(path_); }

// Reads without writing: a file that is refused stays as it was.
bool SqliteFile::Check(FileRole role, std::string& error) {
  SqliteStatement read;
  std::string why;
  if (!read.Prepare(db_.get(),
                    "SELECT (SELECT application_id FROM pragma_application_id),"
                    " (SELECT user_version FROM pragma_user_version),"
                    " (SELECT count(*) FROM sqlite_schema)",
                    why) ||
      read.Next(why) != SqliteStatement::Step::kRow) {
    const int code = sqlite3_errcode(db_.get());
    if (code == SQLITE_NOTADB)
      return Fail(error, path_, std::string(kind_->notOurs) + " (not an SQLite database)" +
                                    (kind_->damageAdvice ? "; if it was one, it is damaged" +
                                                               RecoveryAdvice()
                                                         : ""));
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
      return Fail(error, path_, "the database is held by another program");
    return Fail(error, path_, DamageAdvice(db_.get(), path_).empty() ? why : why + RecoveryAdvice());
  }
  const std::int64_t appId = read.Integer(0);
  version_ = static_cast<int>(read.Integer(1));
  const std::int64_t objects = read.Integer(2);
  read.Reset();
  empty_ = appId == 0 && version_ == 0 && objects == 0;
  if (empty_) {
    if (role == FileRole::kReader) return Fail(error, path_, std::string("no ") + kind_->what + " here yet");
    return true;  // this writer makes it
  }
  const bool unmarked = appId == 0 && kind_->unmarkedVersion != 0 && version_ == kind_->unmarkedVersion;
  if (appId != kind_->applicationId && !unmarked)
    return Fail(error, path_, std::string(kind_->notOurs) + " (another program's database)");
  if (version_ > kind_->version)
    return Fail(error, path_, "written by a newer version of quillan (schema " +
                                  std::to_string(version_) + ", this one knows " +
                                  std::to_string(kind_->version) + ")");
  return true;
}

// Makes a new file, or brings an older one up to date, in one transaction:
// when any step fails the file stays as it was.
bool SqliteFile::Build(std::string& error) {
  std::string why;
  if (!empty_ && !QuickCheck(error)) return false;
  if (!MakeDurable(db_.get(), why)) return Fail(error, path_, why);
  if (!empty_ && version_ == kind_->version) return true;
  SqliteTransaction transaction(db_.get());
  if (!transaction.Begin(why)) return Fail(error, path_, why);
  std::string sql;
  if (empty_) {
    sql = kind_->create();
  } else {
    for (int to = version_ + 1; to <= kind_->version; ++to) sql += kind_->upgrade(to);
  }
  sql += "PRAGMA application_id=" + std::to_string(kind_->applicationId) +
         "; PRAGMA user_version=" + std::to_string(kind_->version) + ";";
  if (!ExecuteSql(db_.get(), sql, why) || !transaction.Commit(why))
    return Fail(error, path_, (empty_ ? "cannot make the " + std::string(kind_->what) + ": "
                                      : "cannot bring the schema up to date: ") + why);
  version_ = kind_->version;
  return true;
}

// A writer never writes past damage: a file whose pages do not hold
// together is refused before the first write.
bool SqliteFile::QuickCheck(std::string& error) {
  SqliteStatement check;
  std::string why;
  if (!check.Prepare(db_.get(), "PRAGMA quick_check(1)", why) ||
      check.Next(why) != SqliteStatement::Step::kRow) {
    return Fail(error, path_, DamageAdvice(db_.get(), path_).empty() ? why : why + RecoveryAdvice());
  }
  const std::string verdict = check.Text(0);
  check.Reset();
  if (verdict == "ok") return true;
  return Fail(error, path_, "the file is damaged (" + verdict + ")" + RecoveryAdvice());
}

std::string SqliteFile::RecoveryAdvice() const {
  return kind_->damageAdvice != nullptr ? kind_->damageAdvice(path_) : DamageAdviceText(path_);
}

SqliteHandle SqliteFile::Another(std::string& error) const {
  SqliteHandle db;
  std::string why;
  if (!Connect(path_, SQLITE_OPEN_READWRITE, 10000, db, why) || !MakeDurable(db.get(), why) ||
      !KeepLog(db.get(), *kind_, why)) {
    error = path_ + ": " + why;
    return nullptr;
  }
  return db;
}

SqliteTransaction::~SqliteTransaction() {
  if (!open_) return;
  std::string ignored;
  ExecuteSql(db_, "ROLLBACK", ignored);
}

bool SqliteTransaction::Begin(std::string& error) {
  open_ = ExecuteSql(db_, "BEGIN IMMEDIATE", error);
  return open_;
}

bool SqliteTransaction::Commit(std::string& error) {
  if (!ExecuteSql(db_, "COMMIT", error)) return false;
  open_ = false;
  return true;
}

}  // namespace quillan::inventory
