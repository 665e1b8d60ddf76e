// The update that the crash-point tests interrupt: an installation of release 1 updated to
// release 2, whose apply replaces two files, adds two (one in a new folder), keeps one and
// leaves one that release 2 dropped. The tests stop it at every file operation in turn, as a
// killed process would stop, and check that recovery always ends in exactly one of the two
// releases.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/release/fileops.h"
#include "internal/release/journal.h"
#include "internal/release/test_release.h"

namespace lumvik::release::testing {

class CrashScenario {
 public:
  CrashScenario() {
    old_ = {{"update/ZOR_x64.exe", "client 1"},
            {"data/realm.data", "realm 1"},
            {"resources/a.txt", "unchanged"},
            {"resources/dropped.txt", "only in release 1"}};
    next_ = {{"update/ZOR_x64.exe", "client 2"},
             {"data/realm.data", "realm 2, a little longer"},
             {"resources/a.txt", "unchanged"},
             {"resources/new/b.txt", "new in release 2"},
             {"update/c.dll", "new library"}};
    manifest_ = manifestOf(next_, "2.0.0.0");
    blocks_.addAll(next_);
  }

  // The files (no folders) an installation of each release holds.
  std::map<std::string, std::string> oldFiles() const { return filesOf(old_); }
  std::map<std::string, std::string> newFiles() const {
    auto files = next_;
    files["resources/dropped.txt"] = old_.at("resources/dropped.txt");  // kept on disk
    return filesOf(files);
  }

  void prepare(const std::string& root) const {
    removeAll(root);
    (void)makeDir(root);
    writeTree(root, old_);
  }

  // The update, its block source in memory (no host is needed).
  Error update(const std::string& root) {
    return syncWithBlocks(Context(), root, "https://localhost/pub/", {}, {}, {}, manifest_,
                          &blocks_);
  }

  // The files of an installation, folders and the worker's state left out.
  static std::map<std::string, std::string> installedFiles(const std::string& root) {
    std::map<std::string, std::string> out;
    for (auto& [path, sha] : snapshot(root)) {
      if (sha != "folder") out[path] = sha;
    }
    return out;
  }

  // "" when the installation holds exactly one of the releases; else which one it is nearest.
  std::string releaseState(const std::string& root) const {
    auto files = installedFiles(root);
    if (files == oldFiles()) return "old";
    if (files == newFiles()) return "new";
    return "mixed";
  }

  struct Operation {
    FileOp op;
    std::string path, to;
  };
  // The file operations of one uninterrupted update, in order.
  std::vector<Operation> recordUpdateOps(const std::string& root) {
    struct Recorder : FileOpHook {
      std::vector<Operation> ops;
      Error Before(FileOp op, std::string_view path, std::string_view to) override {
        ops.push_back({op, std::string(path), std::string(to)});
        return {};
      }
    } r;
    prepare(root);
    {
      ScopedFileOpHook scoped(&r);
      (void)update(root);
    }
    return r.ops;
  }

  // Update crash points (numbered from 1) whose journals need the most different recoveries:
  // the journal just written, the first file moved aside but not yet replaced, every entry
  // applied but the commit not written, and the commit written but nothing cleaned up.
  std::vector<std::uint64_t> representativeCrashes(const std::string& root) {
    const std::vector<Operation> ops = recordUpdateOps(root);
    const std::string journal = journalPath(root);
    std::vector<std::uint64_t> journalWrites;
    std::uint64_t firstMove = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].op == FileOp::kRename && EqualFold(ops[i].to, journal)) journalWrites.push_back(i + 1);
      if (ops[i].op == FileOp::kMove && firstMove == 0) firstMove = i + 1;
    }
    if (journalWrites.size() != 2 || firstMove == 0) return {};
    return {journalWrites[0] + 1, firstMove + 1, journalWrites[1], journalWrites[1] + 1};
  }

  // Counts the file operations of one uninterrupted update.
  std::uint64_t countUpdateOps(const std::string& root) {
    prepare(root);
    FailingFileOps counter({});
    ScopedFileOpHook scoped(&counter);
    (void)update(root);
    return counter.count();
  }

  // The update stopped at operation k: with die, k and every later operation fail as if the
  // process had been killed there; otherwise only k fails and the engine handles it.
  Error crashUpdate(const std::string& root, std::uint64_t k, bool die) {
    prepare(root);
    FailingFileOps fail({.failAt = k, .stopAfter = die});
    ScopedFileOpHook scoped(&fail);
    return update(root);
  }

  // Recovery stopped at operation j (0: not stopped); returns the number of operations seen.
  static std::uint64_t crashRecover(const std::string& root, std::uint64_t j, Error* result) {
    FailingFileOps fail({.failAt = j, .stopAfter = true});
    ScopedFileOpHook scoped(&fail);
    Error e = Recover(root);
    if (result) *result = e;
    return fail.count();
  }

 private:
  static std::map<std::string, std::string> filesOf(const std::map<std::string, std::string>& tree) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : tree) out[path] = Sha256Hex(content);
    return out;
  }

  std::map<std::string, std::string> old_, next_;
  Manifest manifest_;
  MemoryBlocks blocks_;
};

}  // namespace lumvik::release::testing
