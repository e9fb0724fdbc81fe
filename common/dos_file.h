// The DOS file layer: every file access of the three programs goes through
// here. Paths may be written in DOS form (C:\BBS\WORK\MAIL.IN) or Linux form
// (/srv/bbs/mail.in); "/" and "\" both separate components, a drive letter
// with its colon is dropped, and each component is looked up without regard
// to case (an exact match wins, else the first match in byte order), so that
// an existing file is used, also when it is replaced, and a new file gets the
// case as written. A name that does not exist as written is looked up in a
// listing of its directory, read once per process and kept up to date by the
// layer's own creates, renames and deletes (common/dir_listing.h).
//
// Every operation counts as one call of its FileOp for the fault seam below;
// reads and writes count once per transfer to or from the disk (one buffer
// refill or flush), not per byte.
#ifndef COMMON_DOS_FILE_H_
#define COMMON_DOS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class FileOp : uint8_t {
  kOpen,       // DosFile::Open, CreateNew, Temp
  kRead,       // one buffer refill
  kWrite,      // one flush of the buffer to disk
  kSeek,
  kTruncate,
  kLock,
  kRename,
  kDelete,
  kExists,     // DosExists, DosIsDirectory
  kLength,     // DosFileLength, DosFile::Length
  kGetTime,    // DosGetTimeStamp, DosModTime, DosPlainFileModTime
  kSetTime,
  kMakeDir,
  kFindFiles,
  kLink,       // DosLink
  kIdentity,   // DosIdentity, DosFile::Identity
  kCount
};

// Test seam: the |nth| call (1 = the next one) of |op| from now on fails
// with |error| (an errno value such as ENOSPC, EACCES, EXDEV). With a
// non-empty |nameFilter| only calls on paths whose last component equals it
// without regard to case are counted (for a rename, either name). Faults can also be set for a whole
// process by the environment variable KOVRAN_FAULTS, read at the first call:
// a comma-separated list of op:nth:ERRNAME[:name], for example
// "write:2:ENOSPC:MAIL.IN,rename:1:EXDEV" (op names are the FileOp names
// without the k, in lower case).
// FileOp::kCount as |op| counts every operation; kFaultKill as |error| ends
// the process with SIGKILL at that call. kFaultStop ("STOP") stops the
// process with SIGSTOP right before that call, which goes ahead without a
// fault once the process is continued: a test then changes the files at
// exactly that point, as another program might.
inline constexpr int kFaultKill = -9;
inline constexpr int kFaultStop = -19;
void InjectFault(FileOp op, int nth, int error, std::string_view nameFilter = {});
void ClearFaults();
// The calls of the file layer this process has made so far.
long FileLayerCalls();

// The host path that |path| resolves to now (see the top of this file).
std::string HostPath(std::string_view path);

// Which file on disk a name or an open stream stands for.
struct DosFileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const DosFileId&) const = default;
};

enum class OpenMode : uint8_t {
  kRead,    // "r": must exist
  kWrite,   // "w": created or emptied
  // "a": created if missing, every write at the end. Never through a
  // symbolic link in the last component of the path (as with
  // Links::kRefuse): the files appended to are shared with other programs,
  // and a link planted there would have a run write where it points.
  kAppend,
  kUpdate,  // "r+": must exist, read and write
  // "r" of a working file of the station's own that DosFindFiles has just
  // named as a plain file: read as one without asking its status again, and
  // without marking its access time, since only the server reads it.
  kReadListed,
};

// kText writes "\r\n" for every "\n" and reads "\r\n" as "\n"; a lone
// "\r" and 0x1A are ordinary bytes. Positions are always byte offsets on
// disk.
enum class FileKind : uint8_t { kBinary, kText };

// Whether an open follows a symbolic link in the last component of its path.
// A link refused fails the open with ELOOP and is noted (DosRefusedLinks);
// links among the directories of the path are always followed.
enum class Links : uint8_t { kFollow, kRefuse };

inline constexpr size_t kStreamBuffer = 16384;

// A buffered stream, like a stdio FILE. Not copyable.
class DosFile {
 public:
  // nullptr on failure; DosErrno() tells why.
  static std::unique_ptr<DosFile> Open(std::string_view path, OpenMode mode,
                                       FileKind kind, Links links = Links::kFollow);
  // Creates |path| only if it does not exist yet (O_EXCL), for writing.
  static std::unique_ptr<DosFile> CreateNew(std::string_view path, FileKind kind);
  // An anonymous binary file for reading and writing, gone when closed.
  static std::unique_ptr<DosFile> Temp();
  // The directory |path| opened for reading only, to hold a lock on it
  // (Lock); nothing is read or written through it. No write right to the
  // directory is needed. One kOpen call.
  static std::unique_ptr<DosFile> OpenDirectory(std::string_view path);

  ~DosFile();  // Closes if still open; the outcome is lost: call Close().
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Flushes and closes. False if a transfer failed at any time since the
  // open (the error indicator) or the final flush or the close fails.
  bool Close();

  // Buffer size for full buffering (default kStreamBuffer).
  void SetBuffer(size_t size);

  // 0..255, or -1 at the end (sets Eof) or on error (sets Error). The fast
  // path is inline: one compare and one load per byte.
  int Getc() {
    if (rpos_ < rend_ && (*rpos_ != '\r' || !text_)) return *rpos_++;
    return GetcSlow();
  }
  void Ungetc(int c);  // at most one byte pushed back
  // Fewer at the end or on an error. The fast path is inline: binary bytes
  // that the buffer holds are copied.
  size_t Read(void* data, size_t size) {
    if (!text_ && size != 0 && size <= size_t(rend_ - rpos_)) {
      std::memcpy(data, rpos_, size);
      rpos_ += size;
      return size;
    }
    return ReadSlow(data, size);
  }
  bool Putc(int c) {
    if (wpos_ < wend_ && (c != '\n' || !text_)) {
      *wpos_++ = static_cast<unsigned char>(c);
      return true;
    }
    return PutcSlow(c);
  }
  // The fast path is inline: binary bytes that fit the buffer are copied.
  bool Write(const void* data, size_t size) {
    if (!text_ && wpos_ != nullptr && size <= size_t(wend_ - wpos_)) {
      std::memcpy(wpos_, data, size);
      wpos_ += size;
      return true;
    }
    return WriteSlow(data, size);
  }
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Flush();

  // Reading in place, for common/text_reader.h. Buffered(): the unread
  // bytes the buffer holds, as they lie on disk (in text mode a CR LF pair
  // is still two bytes); empty when the next byte must come from the disk.
  // Skip(n): takes the first |n| of them as read. FillBuffer(): where
  // Buffered() is empty, the read from disk that Getc would make there; false
  // at the end or on an error.
  std::string_view Buffered() const {
    return {reinterpret_cast<const char*>(rpos_), size_t(rend_ - rpos_)};
  }
  void Skip(size_t n) { rpos_ += n; }
  bool FillBuffer();
  bool TextMode() const { return text_; }

  // Writing in place, for a writer that makes its bytes where they go.
  // WriteRoom(n): room for |n| bytes right after the pending writes of a
  // binary stream that is writing and has that room; null otherwise (Write
  // then takes the bytes, flushing as it must). Wrote(n): the first |n| of
  // them, n <= the room asked for, taken as written. Bytes put in the room
  // beyond those are never written.
  unsigned char* WriteRoom(size_t n) {
    return !text_ && wpos_ != nullptr && n <= size_t(wend_ - wpos_) ? wpos_ : nullptr;
  }
  void Wrote(size_t n) { wpos_ += n; }

  bool Seek(int64_t offset, int whence);  // SEEK_SET, SEEK_CUR, SEEK_END
  // Back to the start of the file, the end indicator cleared. When the
  // buffer holds the whole file (the stream's first read from disk gave less
  // than the buffer's size, and the reads after it nothing) and no error
  // occurred, the bytes are read again from memory, with no call of the
  // layer; else this is ClearError() and Seek(0, SEEK_SET).
  bool Rewind();
  // The position; for an appending stream the end of the file on disk plus
  // the bytes not yet written.
  int64_t Tell();
  std::optional<int64_t> Length();
  bool Truncate(int64_t length);  // flushes first
  bool Lock();  // exclusive advisory lock, waits; released by Close
  std::optional<DosFileId> Identity();  // the file this stream has open
  // Keeps |other| open for as long as this stream is: closed right after it
  // by Close and by the destructor. For a lock on another file that must
  // last exactly as long as this stream.
  void HoldWith(std::unique_ptr<DosFile> other) { held_ = std::move(other); }

  // The bytes this stream has written to disk since it was opened.
  int64_t BytesWritten() const { return written_; }

  // A plain file opened for reading (one with a size: not one of the
  // kernel's own) counts as ended at the first read from disk that gives
  // fewer bytes than asked; the read after it finds the end without asking
  // the kernel. A Seek or ClearError asks again.
  bool Eof() const { return eof_; }
  bool Error() const { return error_; }
  void ClearError() {
    error_ = false;
    eof_ = false;
    atEnd_ = false;
  }
  const std::string& path() const { return path_; }

 private:
  DosFile() = default;
  // The stream of the file |fd| just opened for |mode|: |fd| is closed and
  // nullptr returned for a directory opened for reading.
  static std::unique_ptr<DosFile> Adopt(int fd, std::string_view path, OpenMode mode,
                                        FileKind kind);
  int GetcSlow();
  bool PutcSlow(int c);
  size_t ReadSlow(void* data, size_t size);
  bool WriteSlow(const void* data, size_t size);
  bool WriteBinary(const unsigned char* in, size_t size);  // in write mode
  bool WriteText(const unsigned char* in, size_t size);    // in write mode
  long ReadDisk(void* data, size_t size);
  bool Refill();            // one read from disk into the buffer
  bool FlushWrites();       // one write of the pending bytes
  bool StartReading();      // leaves write mode
  bool StartWriting();      // leaves read mode
  bool EnsureBuffer();
  bool WriteThrough(const unsigned char* data, size_t size);

  int fd_ = -1;
  bool text_ = false;
  bool append_ = false;
  bool eof_ = false;
  bool error_ = false;
  bool regular_ = false;  // a plain file opened for reading
  bool atEnd_ = false;    // a read of |regular_| came short: nothing more
  bool readDisk_ = false;  // a read from disk was made since the open
  bool whole_ = false;     // the buffer holds the file from its start: see Rewind
  size_t wholeSize_ = 0;   // the length of the file then
  int64_t written_ = 0;
  std::string path_;  // as given, for messages and fault filters
  // One buffer serves reading and writing, as in stdio. Byte 0 is kept free
  // so that Ungetc always has room. While reading, [rpos_, rend_) holds
  // unread disk bytes; while writing, [buf_ + 1, wpos_) holds pending bytes
  // and wend_ is the end of the buffer. Outside its mode each pair is empty.
  std::unique_ptr<unsigned char[]> buf_;
  size_t bufSize_ = kStreamBuffer;
  unsigned char* rpos_ = nullptr;
  unsigned char* rend_ = nullptr;
  unsigned char* wpos_ = nullptr;
  unsigned char* wend_ = nullptr;
  std::unique_ptr<DosFile> held_;  // see HoldWith
  friend struct DosFileAccess;
  friend class DosDirectory;
};

// A directory held open by the layer, so that the files in it are opened and
// deleted by the names they have on disk (openat, unlinkat) without the
// directory's path being resolved for each. Each operation is the one of the
// path form that it names, with the path |dir| + |name|: the same FileOp
// counted once for the fault seam with that path, the same errors, the same
// bookkeeping of the listing; where the directory cannot be held open, or
// an operation through it fails, the path form does the work. Holding the
// directory is no operation of the layer's: it counts for no FileOp.
class DosDirectory {
 public:
  // |dir| as the caller writes paths in it: empty, or ending in a separator.
  explicit DosDirectory(std::string_view dir);
  ~DosDirectory();
  DosDirectory(const DosDirectory&) = delete;
  DosDirectory& operator=(const DosDirectory&) = delete;

  // DosFile::Open(dir + name, mode, kind) for a file that exists as |name|
  // is spelled (it is not looked up without regard to case first).
  std::unique_ptr<DosFile> Open(std::string_view name, OpenMode mode,
                                FileKind kind) const;
  // DosDelete(dir + name), likewise.
  bool Delete(std::string_view name) const;
  // The path that the operations on |name| stand for: dir + name.
  std::string PathOf(std::string_view name) const { return dir_ + std::string(name); }

 private:
  std::string dir_;   // as given
  std::string host_;  // the directory's host path, ending in "/"
  int fd_ = -1;       // O_PATH; -1 when not held
};

bool DosExists(std::string_view path);       // any kind of entry
bool DosIsDirectory(std::string_view path);
// What the name |path| itself stands for: a symbolic link in its last
// component is not followed and counts as kOther, dangling or not. nullopt
// when that cannot be told (a failing disk). One call of FileOp::kExists.
enum class DosEntry : uint8_t { kNone, kPlainFile, kOther };
std::optional<DosEntry> DosEntryOf(std::string_view path);
bool DosRename(std::string_view from, std::string_view to);  // fails across devices
// A rename that never replaces: fails with EEXIST when |to| exists in any
// form (a dangling symbolic link too). Counts as a kRename.
bool DosRenameNoReplace(std::string_view from, std::string_view to);
// A second name |to| for the file |from|; fails with EEXIST when |to| exists.
bool DosLink(std::string_view from, std::string_view to);
std::optional<DosFileId> DosIdentity(std::string_view path);
bool DosDelete(std::string_view path);
std::optional<int64_t> DosFileLength(std::string_view path);
// The packed DOS date and time (local time) of the last change of the file
// that |file| has open; the stream's pending writes are flushed first.
std::optional<uint32_t> DosGetTimeStamp(DosFile& file);
bool DosSetTimeStamp(std::string_view path, uint32_t stamp);
std::optional<time_t> DosModTime(std::string_view path);  // seconds since 1970
// The modification time of the plain file |path| itself: a symbolic link in
// its last component is not followed, and a link, a directory or any other
// kind of entry gives nullopt, as does one whose status cannot be taken.
// One call of FileOp::kGetTime.
std::optional<time_t> DosPlainFileModTime(std::string_view path);
bool DosMakeDirectory(std::string_view path);  // one level
// Whether this process may create files in the directory |path|, or write to
// the file |path|. Asks only; changes nothing.
bool DosIsWritable(std::string_view path);

// Names (as stored on disk) of the plain files in |dir| matching the DOS
// wildcard |pattern| ("*.*", "FOO.P??") without regard to case; read-only
// files included, dot files (hidden) and directories excluded. Sorted in byte
// order. nullopt when the directory cannot be read.
std::optional<std::vector<std::string>> DosFindFiles(std::string_view dir,
                                                     std::string_view pattern);

// DosFindFiles in no particular order, for a caller that orders what it
// needs itself: the same names, the same one FileOp::kFindFiles.
std::optional<std::vector<std::string>> DosFindFilesInAnyOrder(std::string_view dir,
                                                               std::string_view pattern);

// Names in the directory |dir| are always asked of the file system, never
// looked up in the listing the layer keeps of a directory for the rest of
// the process: for directories that other programs change while a run
// works. Lock files are always asked of the file system.
void DosBypassListing(std::string_view dir);
// The same for a directory that may hold more names than are worth keeping
// in memory (a download directory): a name that does not exist as written
// is tried in all upper case, then in all lower case, and only then looked
// for in one read of the directory that keeps nothing but the best match.
void DosSpellingsFirst(std::string_view dir);

// The layer books its own changes to a listed directory without asking for
// the directory's times; the next lookup there takes them. An operation
// after which other programs may change the directories it changed (the end
// of a decode) settles them: one status call per directory changed.
void DosSettleListings();

// Writes a line on standard error each time a directory is read whole.
void DosTraceListings(bool on);
// Forgets every listing, look and bypass mark, as a new process starts.
// Marks are kept by device and inode, so a test that runs after others in
// one process could find its new directory under the number of an old one.
void DosForgetListings();
// Writes a line on standard error each time a directory is opened for
// reading, whatever for: a listing, a search, a name looked up without
// regard to case.
void DosTraceDirectoryReads(bool on);

// errno of the last failed operation of this layer.
int DosErrno();

// The paths (as given) of the symbolic links that opens of this process
// refused (Links::kRefuse, OpenMode::kAppend), each once, in the order met.
const std::vector<std::string>& DosRefusedLinks();

#endif  // COMMON_DOS_FILE_H_
