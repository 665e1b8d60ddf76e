// The check mode, and the release check that every mode applies to a fetched manifest.
#include <string>

#include "cmd/worker/fetch.h"
#include "cmd/worker/modes.h"
#include "common/fileinfo.h"
#include "common/format.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/installed_version.h"

namespace lumvik::worker {

// Accepts a manifest for this client only under four conditions. It must pass release::Validate
// and target this architecture or dual. It must carry resources/ and realm.data, either once in
// data/ or in all three language folders. When a root is given and that root already holds the
// other architecture's client, the release must be dual.
Error validateClientRelease(const std::string& architecture, const std::string& root,
                            const release::Manifest& m) {
  if (Error e = release::Validate(m)) return e;
  if (m.Architecture != architecture && m.Architecture != "dual") {
    return Errorf("release %s incompatível com cliente %s", m.Architecture, architecture);
  }
  bool resources = false, single = false, pt = false, en = false, es = false;
  for (const release::File& f : m.Files) {
    // Paths are compared in lower case, so Resources/ and Data/PT/Realm.data count too.
    std::string p = ToLower(f.Path);
    resources = resources || p.starts_with("resources/");
    single = single || p == "data/realm.data";
    pt = pt || p == "data/pt/realm.data";
    en = en || p == "data/en/realm.data";
    es = es || p == "data/es/realm.data";
  }
  if (!resources || !(single || (pt && en && es))) {
    return Error::New(
        "release incompleta: requer resources/ e realm.data em data/ ou nos tres idiomas data/pt/, "
        "data/en/ e data/es/");
  }
  if (root.empty()) return Error();
  const char* other = architecture == "x64" ? "update\\ZOR.exe" : "update\\ZOR_x64.exe";
  Result<FileInfo> info = LinkStatus(winpath::Join(root, other));
  // "Not found" means the other client is not installed and the release passes; any other query
  // error fails the check.
  if (!info.ok()) return info.error().IsNotFound() ? Error() : info.error();
  if (m.Architecture != "dual") {
    return Error::New(
        "esta instalação contém a outra arquitetura; use uma release dual para preservar ambos os "
        "clientes");
  }
  return Error();
}

Result<CheckResult> checkPublication(const Context& ctx, const Options& o) {
  Result<Publication> pub =
      o.catalog.empty() ? fetchManifest(ctx, o.manifest, o.pin) : fetchCatalog(ctx, o.catalog);
  if (!pub.ok()) return pub.error();
  if (Error e = validateClientRelease(o.architecture, o.root, pub->manifest)) return e;
  // The installed version is read from the root and returned beside the published one; no
  // comparison happens here.
  return CheckResult{pub->manifest.Version, release::InstalledVersion(o.root)};
}

}  // namespace lumvik::worker
