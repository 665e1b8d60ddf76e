/*
 * Keeps a package's entries as a tree of directories and files keyed by folded name components,
 * plus a small growable pointer array. Names are copied, folded, split at "\" or "/" and walked
 * from rootDir_ one component at a time. Each Directory owns its children and keeps them sorted by
 * strcmp, so every lookup is a binary search. InsertFileToDir creates missing directories and adds
 * a File carrying an entry-table index, CheckInsert predicts that result without changing the
 * tree, and FindIndex maps a name back to its index when the entryTable_ slot is in range and
 * non-null.
 */
#include "pcktool/engine/package.h"

#include <climits>
#include <cstring>
#include <new>

#include "pcktool/engine/engine_log.h"
#include "pcktool/engine/memory.h"

namespace lumvik::engine {
namespace {

// Returns a heap copy of s with every byte, the terminator included, passed through FoldAscii, or
// nullptr if allocation fails; Entry's destructor frees such names with MMemFree.
char* DupLower(const char* s) {
  std::size_t n = std::strlen(s);
  auto* out = static_cast<char*>(MMemAlloc(n + 1));
  if (!out) return nullptr;
  for (std::size_t i = 0; i <= n; ++i) out[i] = FoldAscii(s[i]);
  return out;
}

// Lower-cases and splits a name in place at "\" (and "/"); returns the component count.
int SplitComponents(char* name, char** parts, int maxParts) {
  int n = 0;
  for (char* p = name; *p; ++p) {
    *p = *p == '/' ? '\\' : FoldAscii(*p);
  }
  char* p = name;
  while (*p && n < maxParts) {
    while (*p == '\\') ++p;
    if (!*p) break;
    parts[n++] = p;
    while (*p && *p != '\\') ++p;
    // Each component is terminated in place, so parts point straight into name and are valid only
    // while name is.
    if (*p) *p++ = '\0';
  }
  return n;
}

constexpr int kMaxComponents = 130;  // a 259-byte name has at most 130 components

// The components of a name, split from a copy of its first kMaxEntryName bytes.
struct NameParts {
  explicit NameParts(const char* name) {
    // Names longer than kMaxEntryName are cut there rather than rejected; splitting then writes
    // into this copy, never into the caller's string.
    std::size_t n = strnlen(name, kMaxEntryName);
    std::memcpy(copy, name, n);
    copy[n] = '\0';
    count = SplitComponents(copy, parts, kMaxComponents);
  }
  // Copying is disabled because parts point into this object's own copy buffer, and a copy would
  // still point at the original's.
  NameParts(const NameParts&) = delete;
  NameParts& operator=(const NameParts&) = delete;

  char copy[kEntryNameField];
  char* parts[kMaxComponents];
  int count;
};

}  // namespace

// ---- MPtrArray ----

MPtrArray::~MPtrArray() { MMemFree(data_); }

// Reallocates to exactly capacity; on failure it logs the failure text and leaves data_ and
// capacity_ unchanged.
bool MPtrArray::Allocate(int capacity, const char* failure) {
  void* grown = MMemRealloc(data_, sizeof(void*) * static_cast<std::size_t>(capacity));
  if (!grown) {
    DebugOutput(true, "%s", failure);
    return false;
  }
  data_ = static_cast<void**>(grown);
  capacity_ = capacity;
  return true;
}

bool MPtrArray::Reserve(int n) {
  // Refuses a negative n or a count_ + n beyond INT_MAX before adding, then grows to exactly
  // count_ + n with no spare room.
  if (n < 0 || count_ > INT_MAX - n) return false;
  if (count_ + n <= capacity_) return true;
  return Allocate(count_ + n, "MArray::SetSize, Not enough memory!");
}

bool MPtrArray::Add(void* p) {
  // Grows by growStep_ slots only when full, so capacity climbs in fixed steps.
  if (count_ == capacity_ &&
      !Allocate(capacity_ + growStep_, "MArray::Allocate, Not enough memory!"))
    return false;
  data_[count_++] = p;
  return true;
}

bool MPtrArray::SetSize(int n) {
  if (n > capacity_ && !Allocate(n, "MArray::SetSize, Not enough memory!")) return false;
  // Slots between the old count and n are nulled; shrinking only lowers count_ and keeps the
  // buffer.
  for (int i = count_; i < n; ++i) data_[i] = nullptr;
  count_ = n;
  return true;
}

void MPtrArray::Clear() {
  // Frees only the pointer buffer; the objects the pointers refer to are left alone.
  MMemFree(data_);
  data_ = nullptr;
  count_ = capacity_ = 0;
}

// ---- the entry tree ----

MFilePackage::Entry::~Entry() { MMemFree(name); }

MFilePackage::Directory::~Directory() { Clear(); }

void MFilePackage::Directory::Clear() {
  // Each child is owned by its directory and deleted here, so an entry must sit in only one
  // directory.
  for (int i = 0; i < count_; ++i) delete children_[i];
  MMemFree(children_);
  children_ = nullptr;
  count_ = capacity_ = 0;
}

// Binary search over children_, which InsertChild keeps sorted by strcmp; returns the match with
// *found set, otherwise the insertion point, e.g. children "a","c" and key "b" give 1.
int MFilePackage::Directory::Search(const char* key, bool* found) const {
  int lo = 0, hi = count_;
  *found = false;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    int c = std::strcmp(children_[mid]->name, key);
    if (c == 0) {
      *found = true;
      return mid;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

MFilePackage::Entry* MFilePackage::Directory::FindChild(const char* key) const {
  bool found;
  int at = Search(key, &found);
  return found ? children_[at] : nullptr;
}

bool MFilePackage::Directory::InsertChild(Entry* child) {
  bool found;
  int at = Search(child->name, &found);
  // A duplicate name is refused without taking the child, so on false the caller still owns child
  // and must delete it.
  if (found) return false;
  if (count_ == capacity_) {
    // Up to 4 children grow to 5 slots, then to count + count/2 + 3, so 5 becomes 10 and 10
    // becomes 18.
    int capacity = count_ < 4 ? 5 : count_ + count_ / 2 + 3;
    void* grown = MMemRealloc(children_, sizeof(Entry*) * static_cast<std::size_t>(capacity));
    if (!grown) return false;
    children_ = static_cast<Entry**>(grown);
    capacity_ = capacity;
  }
  // Shifts the tail up one slot to open position at, keeping the order Search relies on.
  std::memmove(children_ + at + 1, children_ + at, sizeof(Entry*) * (count_ - at));
  children_[at] = child;
  ++count_;
  return true;
}

MFilePackage::InsertResult MFilePackage::InsertFileToDir(const char* name, int index) {
  const NameParts split(name);
  char* const* parts = split.parts;
  const int count = split.count;
  if (count == 0) return InsertResult::kEmpty;
  Directory* dir = &rootDir_;
  // Every component but the last must be a directory; missing ones are created on the way down.
  for (int i = 0; i + 1 < count; ++i) {
    Entry* child = dir->FindChild(parts[i]);
    if (child && !child->IsDirectory()) {
      EngineReport("MFilePackage::InsertFileToDir(), Directory conflict:%s", name);
      return InsertResult::kConflict;
    }
    if (!child) {
      auto* made = new (std::nothrow) Directory();
      if (!made) return InsertResult::kNoMemory;
      made->name = DupLower(parts[i]);
      if (!made->name || !dir->InsertChild(made)) {
        // On failure the new directory is deleted, but directories created earlier in this walk
        // stay in the tree, empty.
        delete made;
        return InsertResult::kNoMemory;
      }
      child = made;
    }
    dir = static_cast<Directory*>(child);
  }
  if (Entry* last = dir->FindChild(parts[count - 1])) {
    // The first row of a name is the one every reader finds; later rows are skipped.
    return last->IsDirectory() ? InsertResult::kConflict : InsertResult::kExists;
  }
  auto* leaf = new (std::nothrow) File(index);
  if (!leaf) return InsertResult::kNoMemory;
  leaf->name = DupLower(parts[count - 1]);
  if (!leaf->name || !dir->InsertChild(leaf)) {
    delete leaf;
    return InsertResult::kNoMemory;
  }
  return InsertResult::kInserted;
}

MFilePackage::InsertResult MFilePackage::CheckInsert(const char* prepared) const {
  const NameParts split(prepared);
  char* const* parts = split.parts;
  const int count = split.count;
  if (count == 0) return InsertResult::kEmpty;
  const Directory* dir = &rootDir_;
  for (int i = 0; i + 1 < count; ++i) {
    const Entry* child = dir->FindChild(parts[i]);
    // A missing directory means the rest of the path would be created fresh, so insertion would
    // succeed unless memory runs out.
    if (!child) return InsertResult::kInserted;
    if (!child->IsDirectory()) return InsertResult::kConflict;
    dir = static_cast<const Directory*>(child);
  }
  const Entry* last = dir->FindChild(parts[count - 1]);
  if (!last) return InsertResult::kInserted;
  return last->IsDirectory() ? InsertResult::kConflict : InsertResult::kExists;
}

int MFilePackage::FindIndex(const char* prepared) {
  const NameParts split(prepared);
  char* const* parts = split.parts;
  const int count = split.count;
  if (count == 0) return -1;
  const Entry* node = &rootDir_;
  // Every component, the last one included, must exist, and each one passed through must be a
  // directory.
  for (int i = 0; i < count; ++i) {
    if (!node->IsDirectory()) return -1;
    node = node->FindChild(parts[i]);
    if (!node) return -1;
  }
  if (node->IsDirectory()) return -1;
  int index = node->GetEntryIndex();
  // The stored index is returned only if it lies inside entryTable_ and that slot is non-null;
  // otherwise -1.
  return index >= 0 && index < entryTable_.Count() && entryTable_.At(index) ? index : -1;
}

// Deletes every entry under the root; rootDir_ itself remains as an empty directory.
void MFilePackage::ClearTree() { rootDir_.Clear(); }

}  // namespace lumvik::engine
