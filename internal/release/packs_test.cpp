/*
 * Tests the package overlay step. It checks the exact JSON whose hash becomes the base and overlay
 * digests, how receipts are saved and leniently read back, reusablePair case by case, and whole
 * syncs through the Overlays fixture. In those syncs FakeTool takes the package tool's place by
 * appending each staged entry to the staged pack, so the pack's text shows which start it had and
 * which entries were applied. MemoryBlocks serves the published bytes, and single steps are made
 * to fail through hooks, tool callbacks or missing blocks.
 */
#include "internal/release/packs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/format.h"
#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "internal/release/engine_internal.h"
#include "internal/release/fileops.h"
#include "internal/release/journal.h"
#include "internal/release/test_release.h"
#include "internal/release/test_root.h"

namespace lumvik::release {
namespace {

using namespace testing;

constexpr std::string_view kBase = "https://localhost/pub/";
const std::string kPack = "resources/gfx.pck";
const std::string kCompanion = "resources/gfx.pkx";

std::string sha(std::string_view s) { return Sha256Hex(s); }

// chunksPresent decides how an empty chunk list encodes: true gives "chunks":[], false gives
// "chunks":null, as the next test expects.
File emptyFile(std::string path, bool chunksPresent) {
  File f;
  f.Path = std::move(path);
  f.SHA256 = std::string(kEmptySha256);
  f.Chunks.SetPresent(chunksPresent);
  return f;
}

TEST(DigestJSON, CompactJsonInFieldOrderAsTheWorkerWritesIt) {
  File five = fileOf("Resources/GFX.pck", "12345");
  File big = emptyFile("q\"\\\xC3\xA9", true);
  big.Size = 4294967296;
  json::List<File> files{five, emptyFile("resources/gfx.PKX", true),
                         emptyFile("a<b>&c\xE2\x80\xA8" "d\xE2\x80\xA9.dds", false), big};
  const std::string h5 = sha("12345");
  const std::string e(kEmptySha256);
  const std::string list =
      R"([{"path":"Resources/GFX.pck","size":5,"sha256":")" + h5 + R"(","chunks":[{"sha256":")" +
      h5 + R"(","size":5}]},{"path":"resources/gfx.PKX","size":0,"sha256":")" + e +
      R"(","chunks":[]},{"path":"a\u003cb\u003e\u0026c\u2028d\u2029.dds","size":0,"sha256":")" +
      e + R"(","chunks":null},{"path":"q\"\\)" "\xC3\xA9" R"(","size":4294967296,"sha256":")" + e +
      R"(","chunks":[]}])";
  EXPECT_EQ(json::Encode(files), list);
  EXPECT_EQ(digestJSON(files), sha(list));

  // The pack digest wraps the same list in path, prefix and files, in that order.
  Pack p{kPack, "gfx", files};
  EXPECT_EQ(digestJSON(p), sha(R"({"path":"resources/gfx.pck","prefix":"gfx","files":)" + list + "}"));
  // A default list encodes as null and List::Empty() as [], so the two digests differ.
  EXPECT_EQ(digestJSON(json::List<File>()), sha("null"));
  EXPECT_EQ(digestJSON(json::List<File>::Empty()), sha("[]"));
}

TEST(DigestJSON, TheBaseFilesAndTheOverlayOfADecodedManifest) {
  const std::string exe = sha("x");
  const std::string e(kEmptySha256);
  // Chunks left out, written as [] and as null: each digest keeps what the manifest said.
  const std::string text =
      R"({"schema":2,"gameId":"gloam-reaches","version":"1.0.0.0","architecture":"x64","files":[)"
      R"({"path":"update/ZOR_x64.exe","size":1,"sha256":")" + exe + R"(","chunks":[{"sha256":")" +
      exe + R"(","size":1}]},)"
      R"({"path":"data/realm.data","size":0,"sha256":")" + e + R"("},)"
      R"({"path":"resources/gfx.PKX","size":0,"sha256":")" + e + R"(","chunks":[]},)"
      R"({"path":"resources/gfx/other.pck","size":0,"sha256":")" + e + R"("},)"
      R"({"path":"Resources/GFX.pck","size":0,"sha256":")" + e + R"(","chunks":null}],)"
      R"("packs":[{"path":"resources/gfx.pck","prefix":"gfx","files":[{"path":"x.dds","size":0,"sha256":")" +
      e + R"("}]}]})";
  Result<Manifest> m = Decode(text);
  ASSERT_OK(m);
  // Of the five manifest files, only the two equal to the pack or companion ignoring case form the
  // base, in manifest order: "resources/gfx.PKX" before "Resources/GFX.pck", with
  // "resources/gfx/other.pck" left out.
  const json::List<File> base = baseFiles(*m, m->Packs[0]);
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(digestJSON(base),
            sha(R"([{"path":"resources/gfx.PKX","size":0,"sha256":")" + e +
                R"(","chunks":[]},{"path":"Resources/GFX.pck","size":0,"sha256":")" + e +
                R"(","chunks":null}])"));
  // The entry that had no chunks in the manifest encodes as "chunks":null inside the overlay
  // digest.
  EXPECT_EQ(digestJSON(m->Packs[0]),
            sha(R"({"path":"resources/gfx.pck","prefix":"gfx","files":[{"path":"x.dds","size":0,"sha256":")" +
                e + R"(","chunks":null}]})"));
}

TEST(PackReceipts, EncodedWithSortedKeys) {
  lumvik::testing::ScratchFolder scratch;
  const std::string& root = scratch.path();
  ASSERT_OK(makeDir(transactionRoot(root)));
  PackReceipts r;
  File result;
  result.Path = kPack;
  result.Size = 7;
  result.SHA256 = sha("x");
  r["resources/help/script.pck"] = {"b2", "o2", {result}, {{"z.txt", "3"}}};
  r[kPack] = {"b1", "o1", {result}, {{"b.dds", "1"}, {"a/z.dds", "2"}, {"a.dds", "0"}}};
  ASSERT_OK(savePackReceipts(root, r));
  const std::string file = winpath::Join(transactionRoot(root), "packs.json");
  const std::string fileResult =
      R"([{"path":"resources/gfx.pck","size":7,"sha256":")" + sha("x") + R"(","chunks":null}])";
  // Keys come out sorted byte by byte: "a.dds" before "a/z.dds" before "b.dds", since '.' sorts
  // before '/'. A result with no chunks set encodes them as null.
  EXPECT_EQ(readFile(file),
            R"({"resources/gfx.pck":{"base":"b1","overlay":"o1","result":)" + fileResult +
                R"(,"entries":{"a.dds":"0","a/z.dds":"2","b.dds":"1"}},)"
                R"("resources/help/script.pck":{"base":"b2","overlay":"o2","result":)" +
                fileResult + R"(,"entries":{"z.txt":"3"}}})");
  // Reading back and encoding again gives the same bytes, so save and load round-trip.
  EXPECT_EQ(json::Encode(loadPackReceipts(root)), readFile(file));

  // An empty map leaves the file as it was.
  ASSERT_OK(savePackReceipts(root, {}));
  EXPECT_EQ(json::Encode(loadPackReceipts(root)), readFile(file));
}

// Each case gives the number of receipts parsed. Trailing text, unknown keys and keys in other
// letter case still give one; broken JSON, null, a non-object, a field of the wrong type and empty
// input give none.
TEST(PackReceipts, TheReaderIsLenientAndNeverFails) {
  const std::string one = R"({"resources/gfx.pck":{"base":"b","overlay":"o","result":[],"entries":{"a":"1"}}})";
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t receipts;
  } cases[] = {
      {"plain", one, 1},
      {"anything after the value", one + "} not json [", 1},
      {"keys in other letter case, unknown keys",
       R"({"resources/gfx.pck":{"BASE":"b","Overlay":"o","extra":{"x":[1,2]},"entries":{"a":"1"}}})", 1},
      {"invalid JSON", R"({"resources/gfx.pck":{"base":)", 0},
      {"null", "null", 0},
      {"not an object", "[1]", 0},
      {"a field of the wrong type", R"({"resources/gfx.pck":{"base":5}})", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackReceipts r = parsePackReceipts(c.bytes);
    EXPECT_EQ(r.size(), c.receipts);
    if (c.receipts) {
      // "BASE" in capitals still fills Base.
      EXPECT_EQ(r[kPack].Base, "b");
      EXPECT_EQ(r[kPack].Entries["a"], "1");
    }
  }

  lumvik::testing::ScratchFolder scratch;
  const std::string& root = scratch.path();
  const std::string file = winpath::Join(transactionRoot(root), "packs.json");
  EXPECT_TRUE(loadPackReceipts(root).empty());  // no state folder at all
  ASSERT_OK(makeDir(file));                  // a folder in the file's place
  EXPECT_TRUE(loadPackReceipts(root).empty());
  removeAll(file);
  // Only the first 64 MiB count: a value that ends beyond them is no value.
  std::string padded = one;
  // Inserting at index 1, right after '{', moves the closing brace beyond the limit.
  padded.insert(1, kMaxReceiptsBytes, ' ');
  ASSERT_TRUE(writeFile(file, padded));
  EXPECT_TRUE(loadPackReceipts(root).empty());
  // Here only trailing spaces fall past the limit, so the one receipt is read.
  ASSERT_TRUE(writeFile(file, one + std::string(kMaxReceiptsBytes, ' ')));
  EXPECT_EQ(loadPackReceipts(root).size(), 1u);
}

// The overlay of the tests: a base pack and its entries, around a minimal x64 client.
struct OverlayRelease {
  // A release for sync: the client plus any extra files, and one pack kPack with prefix "gfx"
  // whose entries come from the entries map; manifest() builds schema 2 with that single pack.
  std::map<std::string, std::string> files{{"update/ZOR_x64.exe", "client"}};
  std::map<std::string, std::string> entries;
  std::vector<std::string> order;  // manifest order of the entries (default: map order)

  Manifest manifest() const {
    Manifest m = manifestOf(files);
    m.Schema = 2;
    Pack p{kPack, "gfx", json::List<File>::Empty()};
    // Entries are added in std::map order, so "a.dds" precedes "ui/b.xml".
    for (const auto& [path, content] : entries) p.Files.push_back(fileOf(path, content));
    m.Packs.push_back(p);
    return m;
  }
};

// The package tool's stand-in: "applies" by appending each staged entry to the staged pack, and
// remembers what it was given. then() runs after the apply on the staged pack's path.
struct FakeTool {
  // Each call is recorded. The staged pack becomes its previous text plus "|path=content" per
  // entry file, so "BASE" with a.dds and ui/b.xml becomes "BASE|a.dds=entry a|ui/b.xml=entry b".
  struct Call {
    std::string stagedBefore;
    std::map<std::string, std::string> entries;  // what the entry folder held
  };
  std::vector<Call> calls;
  std::function<Error(const std::string& stagedPack)> then;

  PackRunner runner() {
    return [this](const Context&, const std::string& packPath, const std::string& prefix,
                  const json::List<File>&, const std::string& stagedPack,
                  const std::string& entryFolder) -> Error {
      EXPECT_EQ(packPath, kPack);
      EXPECT_EQ(prefix, "gfx");
      Call c;
      c.stagedBefore = readFile(stagedPack);
      std::string applied = c.stagedBefore;
      // Subfolders such as "ui" show up in the listing as "folder" and are skipped; files are read
      // by their slash path.
      for (const auto& [path, hash] : snapshot(entryFolder)) {
        if (hash == "folder") continue;
        c.entries[path] = readFile(winpath::Join(entryFolder, winpath::FromSlash(path)));
        applied += "|" + path + "=" + c.entries[path];
      }
      calls.push_back(std::move(c));
      if (!writeFile(stagedPack, applied)) return Error::New("fake tool: cannot write");
      // then sees the staged pack only after the append, so it can replace it, delete the
      // companion or fail.
      return then ? then(stagedPack) : Error();
    };
  }
};

// The records of a run.
struct Records {
  // Keeps every progress record so tests can check the last one's bytes and message.
  std::vector<Progress> all;
  ProgressSink sink() {
    return [this](const Progress& p) { all.push_back(p); };
  }
};

// Each sync adds the release's files and entries to blocks_, which also keeps earlier content,
// then runs a whole sync with FakeTool's runner; receipt() reads the saved receipt of kPack.
class Overlays : public RootTest {
 protected:
  Overlays() : RootTest("overlays") {}
  Error sync(const OverlayRelease& rel, Records* log = nullptr, BeforeApplyHook hook = {}) {
    blocks_.addAll(rel.files);
    blocks_.addAll(rel.entries);
    return syncWithBlocks(Context(), root_, kBase, log ? log->sink() : ProgressSink(),
                          std::move(hook), tool_.runner(), rel.manifest(), &blocks_);
  }
  PackReceipt receipt() { return loadPackReceipts(root_)[kPack]; }

  MemoryBlocks blocks_;
  FakeTool tool_;

};

// The published pack text is "BASE" with two entries, so a fresh rebuild yields "BASE|a.dds=entry
// a|ui/b.xml=entry b".
OverlayRelease baseRelease() {
  OverlayRelease rel;
  rel.files[kPack] = "BASE";
  rel.entries = {{"a.dds", "entry a"}, {"ui/b.xml", "entry b"}};
  return rel;
}

// One pack goes through rebuild, keep, rebuild after damage, reuse, and rebuild after an entry is
// dropped, while tool runs are counted.
TEST_F(Overlays, RebuildKeepReuseAndRebuildAgain) {
  OverlayRelease rel = baseRelease();
  Records log;
  ASSERT_OK(sync(rel, &log));
  ASSERT_EQ(tool_.calls.size(), 1u);
  EXPECT_EQ(tool_.calls[0].stagedBefore, "BASE");  // rebuilt from the published base
  EXPECT_EQ(tool_.calls[0].entries, rel.entries);
  const std::string installed = "BASE|a.dds=entry a|ui/b.xml=entry b";
  EXPECT_EQ(readFile(at(kPack)), installed);
  expectNoWorkLeft();
  const Manifest m = rel.manifest();
  const PackReceipt r = receipt();
  // The receipt digests equal those computed from the same manifest, and the result lists only the
  // pack, since the tool made no companion.
  EXPECT_EQ(r.Base, digestJSON(baseFiles(m, m.Packs[0])));
  EXPECT_EQ(r.Overlay, digestJSON(m.Packs[0]));
  ASSERT_EQ(r.Result.size(), 1u);
  EXPECT_EQ(r.Result[0].Path, kPack);
  EXPECT_EQ(r.Result[0].SHA256, sha(installed));
  EXPECT_EQ(r.Entries, (std::map<std::string, std::string>{{"a.dds", sha("entry a")},
                                                           {"ui/b.xml", sha("entry b")}}));
  // Every byte of the base and the entries is accounted for.
  EXPECT_EQ(log.all[log.all.size() - 1].DoneBytes, log.all[log.all.size() - 1].TotalBytes);

  // Unchanged: kept, no tool run, nothing applied, the receipts file not rewritten.
  const std::string file = state("packs.json");
  // An hour in the past: a rewrite of the file would show as a new time.
  ASSERT_OK(lumvik::testing::SetWriteTimeAnHourBack(file));
  FILETIME written{};
  {
    WIN32_FILE_ATTRIBUTE_DATA d;
    ASSERT_TRUE(GetFileAttributesExW(Win32Path(file).c_str(), GetFileExInfoStandard, &d));
    written = d.ftLastWriteTime;
  }
  const std::string saved = readFile(file);
  Records again;
  ASSERT_OK(sync(rel, &again));
  // No second tool run: the keep path staged nothing.
  EXPECT_EQ(tool_.calls.size(), 1u);
  EXPECT_EQ(again.all.back().Message, "Cliente já está atualizado");
  EXPECT_EQ(again.all.back().DoneBytes, again.all.back().TotalBytes);
  EXPECT_EQ(readFile(file), saved);
  WIN32_FILE_ATTRIBUTE_DATA d;
  ASSERT_TRUE(GetFileAttributesExW(Win32Path(file).c_str(), GetFileExInfoStandard, &d));
  EXPECT_EQ(CompareFileTime(&d.ftLastWriteTime, &written), 0);

  // An installed pack changed behind the worker's back: rebuilt from the published base.
  ASSERT_TRUE(writeFile(at(kPack), "BASE|a.dds=damaged"));
  ASSERT_OK(sync(rel));
  ASSERT_EQ(tool_.calls.size(), 2u);
  // matches fails on the damaged text, so reuse is refused and the tool starts again from "BASE".
  EXPECT_EQ(tool_.calls[1].stagedBefore, "BASE");
  EXPECT_EQ(readFile(at(kPack)), installed);

  // One entry more and one changed: the installed pair is the starting point.
  rel.entries["c.txt"] = "entry c";
  rel.entries["ui/b.xml"] = "entry b, changed";
  ASSERT_OK(sync(rel));
  ASSERT_EQ(tool_.calls.size(), 3u);
  // The tool starts from the installed text, and the entry folder holds only c.txt and the changed
  // ui/b.xml, because a.dds matched its recorded hash.
  EXPECT_EQ(tool_.calls[2].stagedBefore, installed);
  EXPECT_EQ(tool_.calls[2].entries, (std::map<std::string, std::string>{
                                        {"c.txt", "entry c"}, {"ui/b.xml", "entry b, changed"}}));
  // All three entries are recorded, the skipped one included.
  EXPECT_EQ(receipt().Entries.size(), 3u);

  // One entry dropped: rebuilt from the base with every remaining entry.
  rel.entries.erase("a.dds");
  // The receipt's a.dds key is no longer in the overlay, which refuses reuse.
  ASSERT_OK(sync(rel));
  ASSERT_EQ(tool_.calls.size(), 4u);
  EXPECT_EQ(tool_.calls[3].stagedBefore, "BASE");
  EXPECT_EQ(tool_.calls[3].entries, rel.entries);
  EXPECT_EQ(readFile(at(kPack)), "BASE|c.txt=entry c|ui/b.xml=entry b, changed");
  expectNoWorkLeft();
}

// Only the overlay digest in the saved receipt differs. The pair is reusable and every entry
// matches, so nothing is staged, the tool does not run, and the pair is fingerprinted again under
// the correct digest with no download.
TEST_F(Overlays, AReceiptWithAnotherOverlayButTheSameEntriesIsRefingerprintedWithoutTheTool) {
  const OverlayRelease rel = baseRelease();
  ASSERT_OK(sync(rel));
  PackReceipts all = loadPackReceipts(root_);
  const std::string overlay = all[kPack].Overlay;
  all[kPack].Overlay = "written by an older worker";
  ASSERT_OK(savePackReceipts(root_, all));
  Records log;
  ASSERT_OK(sync(rel, &log));
  EXPECT_EQ(tool_.calls.size(), 1u);
  EXPECT_EQ(receipt().Overlay, overlay);
  EXPECT_EQ(log.all.back().Message, "Cliente atualizado. Download: 0 bytes");
}

// The reuse test on its own, against an installed pack and companion.
TEST_F(Overlays, TheInstalledPairIsReusableOnlyWhenTheReceiptDescribesItExactly) {
  // The installed pack holds "PACK"; the good receipt lists just it, with a matching hash, and one
  // entry that the overlay still has.
  ASSERT_TRUE(writeFile(at(kPack), "PACK"));
  const Pack p{kPack, "gfx", {fileOf("a.dds", "a"), fileOf("b.dds", "b")}};
  auto result = [](std::string path, std::string content) {
    File f;
    f.Path = std::move(path);
    f.Size = static_cast<std::int64_t>(content.size());
    f.SHA256 = sha(content);
    return f;
  };
  const PackReceipt good{"B", "O", {result(kPack, "PACK")}, {{"a.dds", sha("a")}}};
  struct Case {
    const char* name;
    std::function<void(PackReceipt&)> change;
    bool reusable;
    bool withCompanion = false;
  } cases[] = {
      {"as installed", [](PackReceipt&) {}, true},
      {"another base", [](PackReceipt& r) { r.Base = std::string("C"); }, false},
      {"no result", [](PackReceipt& r) { r.Result.clear(); }, false},
      {"the pack twice in another case",
       [&](PackReceipt& r) { r.Result.push_back(result("Resources/GFX.PCK", "PACK")); }, false},
      {"a third file",
       [&](PackReceipt& r) {
         // With three result files the size limit refuses the receipt before any file is compared.
         r.Result.push_back(result(kCompanion, "PKX"));
         r.Result.push_back(result("resources/other.pck", "PACK"));
       },
       false, true},
      {"another file", [&](PackReceipt& r) { r.Result[0] = result("resources/gfx.pak", "PACK"); }, false},
      {"an entry the overlay lost", [&](PackReceipt& r) { r.Entries["gone.dds"] = sha("x"); }, false},
      {"a hash in capitals", [](PackReceipt& r) { r.Result[0].SHA256 = ToUpperAscii(r.Result[0].SHA256); }, false},
      {"a negative size", [](PackReceipt& r) { r.Result[0].Size = -1; }, false},
      {"a pack that no longer matches", [&](PackReceipt& r) { r.Result[0] = result(kPack, "PACK2"); }, false},
      {"only the companion", [&](PackReceipt& r) { r.Result[0] = result(kCompanion, "PKX"); }, false, true},
      {"pack and companion", [&](PackReceipt& r) { r.Result.push_back(result(kCompanion, "PKX")); }, true, true},
      {"a companion the receipt does not list", [](PackReceipt&) {}, false, true},
  };
  // Each case starts without a companion on disk, writes "PKX" there when withCompanion is set,
  // and checks one changed copy of good against base digest "B". Hashes in capitals fail the
  // format check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeAll(at(kCompanion));
    if (c.withCompanion) {
      ASSERT_TRUE(writeFile(at(kCompanion), "PKX"));
    }
    PackReceipt r = good;
    c.change(r);
    Result<bool> got = reusablePair(Context(), root_, p, r, "B");
    ASSERT_OK(got);
    EXPECT_EQ(*got, c.reusable);
  }
  // A missing pack only makes the pair unusable, while a folder in its place makes reusablePair
  // fail with the error text below.
  removeAll(at(kPack));
  Result<bool> missing = reusablePair(Context(), root_, p, good, "B");
  ASSERT_OK(missing);
  EXPECT_FALSE(*missing);
  ASSERT_OK(makeDir(at(kPack)));
  EXPECT_EQ(reusablePair(Context(), root_, p, good, "B").error().Text(),
            Sprintf("não é arquivo regular: %s", at(kPack)));
}

// A file operation hook that fails the first move of the apply and everything after it, as a
// process killed there would leave things.
struct KilledAtFirstMove : FileOpHook {
  // dead turns true at the first kMove and stays true, so that move and every later file operation
  // fail.
  bool dead = false;
  Error Before(FileOp op, std::string_view, std::string_view) override {
    dead |= op == FileOp::kMove;
    return dead ? Error::New("killed") : Error();
  }
};

// The published pair has a companion and the tool drops it, so the apply must remove the installed
// one. The killed apply leaves a journal marking that removal, recovery restores both originals,
// and a clean sync then installs the single compact pack.
TEST_F(Overlays, APairThatLosesItsCompanionRemovesItUnderTheJournal) {
  OverlayRelease rel = baseRelease();
  rel.files[kCompanion] = "BASE PKX";  // a published pair above the split
  writeTree(root_, {{kPack, "BASE"}, {kCompanion, "BASE PKX"}});
  // The tool compacts the staged pair below the split: one file, no companion.
  tool_.then = [](const std::string& staged) {
    std::string companion = staged.substr(0, staged.size() - 4) + ".pkx";
    if (!DeleteFileW(Win32Path(companion).c_str())) return Error::New("no staged companion");
    return writeFile(staged, "COMPACT") ? Error() : Error::New("cannot write");
  };
  KilledAtFirstMove kill;
  {
    ScopedFileOpHook scoped(&kill);
    // An Error converts to true when it holds a failure, so this checks that the sync failed.
    EXPECT_TRUE(sync(rel));
  }
  ASSERT_EQ(tool_.calls.size(), 1u);
  Result<Journal> j = readJournal(root_);
  ASSERT_OK(j);
  // The journal lists the client, the pack replaced over an original, and the companion marked for
  // removal.
  EXPECT_EQ(json::Encode(j->Entries),
            R"([{"path":"update/ZOR_x64.exe","hadOriginal":false},)"
            R"({"path":"resources/gfx.pck","hadOriginal":true},)"
            R"({"path":"resources/gfx.pkx","hadOriginal":true,"remove":true}])");
  ASSERT_OK(Recover(root_));
  EXPECT_EQ(readFile(at(kPack)), "BASE");
  EXPECT_EQ(readFile(at(kCompanion)), "BASE PKX");

  ASSERT_OK(sync(rel));
  EXPECT_EQ(readFile(at(kPack)), "COMPACT");
  EXPECT_FALSE(exists(at(kCompanion)));
  // The receipt lists only the pack, so the absent companion is what it describes.
  ASSERT_EQ(receipt().Result.size(), 1u);
  expectNoWorkLeft();
  // The new pair without its companion is what the receipt describes: kept next time.
  tool_.then = {};
  ASSERT_OK(sync(rel));
  // Calls stay at two: the pair was kept.
  EXPECT_EQ(tool_.calls.size(), 2u);
}

// The tool writes a companion the installed pair never had. It is installed and listed second in
// the receipt, and the next sync keeps the pair without running the tool.
TEST_F(Overlays, ACompanionTheNewPairGainsIsInstalledAndKept) {
  const OverlayRelease rel = baseRelease();
  tool_.then = [](const std::string& staged) {
    std::string companion = staged.substr(0, staged.size() - 4) + ".pkx";
    return writeFile(companion, "GROWN PAST THE SPLIT") ? Error() : Error::New("cannot write");
  };
  ASSERT_OK(sync(rel));
  EXPECT_EQ(readFile(at(kCompanion)), "GROWN PAST THE SPLIT");
  const PackReceipt r = receipt();
  ASSERT_EQ(r.Result.size(), 2u);
  EXPECT_EQ(r.Result[1].Path, kCompanion);
  ASSERT_OK(sync(rel));
  EXPECT_EQ(tool_.calls.size(), 1u);
}

// With no receipt the pair is rebuilt, and the stray regular companion is queued for removal. The
// hook deletes it just before the apply, and the sync still succeeds.
TEST_F(Overlays, ACompanionThatVanishesBeforeTheApplyIsNotRemovedTwice) {
  const OverlayRelease rel = baseRelease();
  writeTree(root_, {{kPack, "BASE"}, {kCompanion, "stray"}});
  ASSERT_OK(sync(rel, nullptr, [&] {
    return DeleteFileW(Win32Path(at(kCompanion)).c_str()) ? Error() : Error::New("cannot delete");
  }));
  EXPECT_FALSE(exists(at(kCompanion)));
  EXPECT_EQ(readFile(at(kPack)), "BASE|a.dds=entry a|ui/b.xml=entry b");
  expectNoWorkLeft();
}

// A sync adding one entry fails three ways, then a base rebuild fails. Each failure must leave the
// root's files and packs.json as after the first sync, with no work left.
TEST_F(Overlays, FailuresOfTheStepChangeNothing) {
  const OverlayRelease first = baseRelease();
  ASSERT_OK(sync(first));
  const auto before = snapshot(root_, false);
  const std::string receipts = readFile(state("packs.json"));
  OverlayRelease next = baseRelease();
  next.entries["new.dds"] = "never published";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"an entry's block missing", [] {}, "entrada resources/gfx.pck/new.dds: download do bloco retornou HTTP 404"},
      {"the tool failing",
       [&] { tool_.then = [](const std::string&) { return Error::New("PCK apply: boom: "); }; },
       "editar resources/gfx.pck: PCK apply: boom: "},
      {"the installed companion a folder",
       [&] {
         tool_.then = {};
         ASSERT_OK(makeDir(at(kCompanion)));
       },
       "companion não é arquivo regular: resources/gfx.pkx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    MemoryBlocks published;
    published.addAll(next.files);
    published.add("entry a");
    published.add("entry b");
    // Only the first case withholds the new entry's block, which produces the HTTP 404 in its
    // expected text.
    if (std::string(c.name) != "an entry's block missing") published.add("never published");
    blocks_ = published;
    Error e = syncWithBlocks(Context(), root_, kBase, {}, {}, tool_.runner(), next.manifest(), &blocks_);
    EXPECT_EQ(e.Text(), c.error);
    auto now = snapshot(root_, false);
    // The folder the third case puts at the companion path is left out of the comparison.
    now.erase("resources/gfx.pkx/");
    EXPECT_EQ(now, before);
    EXPECT_EQ(readFile(state("packs.json")), receipts);
    expectNoWorkLeft();
  }
  // That folder is removed before the last check.
  removeAll(at(kCompanion));

  // A base that cannot be rebuilt: a new base, one of whose blocks the host does not have.
  next.files[kPack] = "BASE 2";
  // Only the old files and the entries are published, so the new base's block is missing; the
  // changed base digest refuses reuse, and the rebuild fails while restoring the base.
  blocks_ = MemoryBlocks();
  blocks_.addAll(first.files);
  blocks_.addAll(next.entries);
  EXPECT_EQ(syncWithBlocks(Context(), root_, kBase, {}, {}, tool_.runner(), next.manifest(), &blocks_).Text(),
            "restaurar base resources/gfx.pck: download do bloco retornou HTTP 404");
  EXPECT_EQ(snapshot(root_, false), before);
}

}  // namespace
}  // namespace lumvik::release
