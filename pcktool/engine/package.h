// MFilePackage: the read-write package. It opens a pair (or creates one), keeps the whole index
// in memory, finds entries through a tree of folders, reads entries, appends new entries and
// replaces existing ones by appending their new bytes, and writes a fresh index on Close.
#pragma once

#include <cstdint>
#include <mutex>

#include "pcktool/engine/pack_base.h"
#include "pcktool/engine/pack_format.h"
#include "pcktool/engine/split_file.h"

// <windows.h> maps ReplaceFile to ReplaceFileW. It is included here first, so that its macro can
// be dropped for good and the package's method keeps its own name in every file; call the Win32
// function as ReplaceFileW.
#include <windows.h>
#undef ReplaceFile

namespace lumvik::engine {

// The engine's growable pointer array.
class MPtrArray {
 public:
  explicit MPtrArray(int growStep) : growStep_(growStep) {}
  ~MPtrArray();
  MPtrArray(const MPtrArray&) = delete;
  MPtrArray& operator=(const MPtrArray&) = delete;

  int Count() const { return count_; }
  void* At(int i) const { return data_[i]; }
  void Set(int i, void* p) { data_[i] = p; }
  // Room for n more elements without a failure later.
  bool Reserve(int n);
  bool Add(void* p);
  // Sets the count (new slots are null).
  bool SetSize(int n);
  void RemoveLast() { --count_; }
  void Clear();

 private:
  bool Allocate(int capacity, const char* failure);
  void** data_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  int growStep_;
};

class MFilePackage : public MFilePackBase {
 public:
  using FILEENTRY = PackFileEntry;
  struct FILEENTRYCACHE {
    std::uint32_t size;  // record data length
    std::uint8_t* data;
  };

  // The entry tree: folders hold their children sorted by folded name.
  class Entry {
   public:
    virtual ~Entry();
    virtual bool IsDirectory() const = 0;
    virtual int GetEntryIndex() const = 0;
    virtual Entry* FindChild(const char* name) const = 0;
    char* name = nullptr;  // lower case, owned
  };
  class Directory : public Entry {
   public:
    ~Directory() override;
    bool IsDirectory() const override { return true; }
    int GetEntryIndex() const override { return -1; }
    Entry* FindChild(const char* name) const override;
    // Refuses a name already present.
    bool InsertChild(Entry* child);
    int ChildCount() const { return count_; }
    const Entry* Child(int i) const { return children_[i]; }
    // Deletes every child.
    void Clear();

   private:
    int Search(const char* name, bool* found) const;
    Entry** children_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
  };
  class File : public Entry {
   public:
    explicit File(int index) : index_(index) {}
    bool IsDirectory() const override { return false; }
    int GetEntryIndex() const override { return index_; }
    Entry* FindChild(const char*) const override { return nullptr; }

   private:
    int index_;
  };

  MFilePackage();
  ~MFilePackage() override;
  MFilePackage(const MFilePackage&) = delete;
  MFilePackage& operator=(const MFilePackage&) = delete;

  static constexpr std::uint32_t kOpenExisting = 0;
  static constexpr std::uint32_t kCreateNew = 1;

  // mode 0 opens an existing pair, mode 1 creates one; encrypt is bit 31 of the flags expected
  // (or given, on create). The overload without stripFolder strips the folder.
  bool Open(const char* path, const char* folder, std::uint32_t mode, bool encrypt,
            bool stripFolder);
  bool Open(const char* path, const char* folder, std::uint32_t mode, bool encrypt) {
    return Open(path, folder, mode, encrypt, true);
  }
  // Writes the index when the pair was created or changed, then releases everything. False only
  // when the index cannot be written completely; the package then stays open.
  bool Close() override;

  bool AppendFile(const char* name, const void* data, std::uint32_t length, bool compress);
  bool AppendFileCompressed(const char* name, const void* storedBytes, std::uint32_t entryLength,
                            std::uint32_t compressedLength);
  bool ReplaceFile(const char* name, const void* data, std::uint32_t length, bool compress);
  bool ReplaceFileCompressed(const char* name, const void* storedBytes, std::uint32_t entryLength,
                             std::uint32_t compressedLength);

  // Finds an entry (first occurrence of a name wins) and copies its FILEENTRY.
  bool GetFileEntry(const char* name, FILEENTRY* out, int* index = nullptr);
  // In: the buffer's size; out: the content length.
  bool ReadFile(const FILEENTRY& e, void* buffer, std::uint32_t* length);
  // The stored bytes as they are (unscrambled); out: the bytes read (always compressedLength).
  bool ReadCompressedFile(const FILEENTRY& e, void* buffer, std::uint32_t* length);

  const char* GetFolderPrefix() const override { return folder_; }
  bool ContainsFile(const char* name) override;
  SharedFileHandle* OpenSharedFile(const char* name, std::uint8_t** data, std::uint32_t* length,
                                   bool useTemporary) override;
  void ReleaseSharedFile(SharedFileHandle* handle) override { FreeSharedFile(handle); }

  // The index in table order: every row, also rows that lookups cannot reach (a later duplicate
  // of a name, or a name that collides with a folder).
  int GetFileCount() const { return entryTable_.Count(); }
  const FILEENTRY* GetFileEntryByIndex(int i) const;
  // Whether lookups of row i's name find row i.
  bool IsReachable(int i);
  // Where the next stored bytes go, and the bytes Close will write behind them.
  std::uint32_t GetDataEnd() const { return header_.indexOffset; }
  std::uint64_t GetIndexBytes() const { return indexBytes_; }
  bool IsOpen() const { return pairFile_ != nullptr; }
  bool IsReadOnly() const { return readOnly_; }
  bool IsDirty() const { return dirty_; }
  bool HasSizeHeader() const { return hasSizeHeader_; }
  const PackHeader& Header() const { return header_; }
  const Directory& RootDir() const { return rootDir_; }

  // The entry tree. Names are split at "\"; empty components are skipped.
  enum class InsertResult { kInserted, kEmpty, kExists, kConflict, kNoMemory };
  InsertResult InsertFileToDir(const char* name, int index);

  bool IsEncrypted() const { return (header_.packFlags & kEncryptFlag) != 0; }
  void ScrambleData(std::uint8_t* bytes, std::uint32_t length) const;
  void UnscrambleData(std::uint8_t* bytes, std::uint32_t length) const;

 private:
  bool OpenExisting(const char* fullPath, bool encrypt);
  bool CreateNew(const char* fullPath, bool encrypt);
  // Copies, normalises and strips the folder; false when the name does not fit.
  bool PrepareName(const char* name, char* out) const;
  int FindIndex(const char* prepared);
  InsertResult CheckInsert(const char* prepared) const;
  bool StoreBytes(const void* storedBytes, std::uint32_t compressedLength);
  bool FitsLogicalLimit(std::uint64_t dataGrowth, std::int64_t indexGrowth) const;
  bool ReadStored(std::uint32_t offset, void* buffer, std::uint32_t length);
  bool InRange(std::uint32_t offset, std::uint32_t length) const;
  std::int64_t WriteIndex();
  bool WriteTail();
  void Release();
  void ClearTree();

  bool dirty_ = false;
  bool readOnly_ = false;
  bool stripFolder_ = true;
  PackHeader header_{};  // indexOffset holds the data end
  std::uint32_t openMode_ = 0;
  MPtrArray entryTable_{100};   // FILEENTRY*
  MPtrArray entryCaches_{100};  // FILEENTRYCACHE*
  std::mutex readLock_;
  MSplitPackFile* pairFile_ = nullptr;
  char packPath_[260] = {};
  char folder_[260] = {};
  Directory rootDir_;
  bool hasSizeHeader_ = false;
  SizeHeader sizeHeader_{};
  std::uint32_t openedSize_ = 0;  // logical size when opened
  std::uint64_t indexBytes_ = 0;  // sum of the records Close writes
};

// Folder preparation both package classes share: lower A-Z, normalise, end in "\" (empty stays
// empty). out holds 260 bytes.
void PreparePackageFolder(const char* folder, char* out);

}  // namespace lumvik::engine
