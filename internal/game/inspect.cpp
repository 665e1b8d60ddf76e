/*
 * Checks, without changing anything, that an installation root holds a complete client of one
 * architecture. Inspect runs inspect and turns its first error into a message. inspect
 * canonicalises the root, then resolves the executable, working folder, data files and resources
 * through confinedExisting, which refuses links, paths leaving the root and the wrong entry kind.
 * The executable's PE header must match the architecture, and inspectImports checks imported
 * libraries in the executable and working folders, failing on private ones and only warning about
 * others.
 */
#include "internal/game/inspect.h"

#include "common/format.h"
#include "common/link_walk.h"
#include "common/winpath.h"
#include "internal/game/names.h"

namespace lumvik::game {

namespace {

constexpr const char* kLinkRefused = "links simbólicos e junctions não são permitidos nos caminhos do cliente";

}  // namespace

ClientLayout WorkerLayout(std::string_view root, std::string_view architecture) {
  // The braces fill Root, Executable, WorkDir and Args in that order, leaving no launch arguments.
  return ClientLayout{std::string(root), ClientExecutable(architecture), std::string(kClientFolder), {}};
}

// An irregular entry counts as a folder when it carries the directory attribute and as a file
// otherwise, so fileEntry below covers exactly the other irregular entries.
bool folderEntry(const FileInfo& info) {
  return info.kind == FileKind::kDirectory ||
         (info.kind == FileKind::kIrregular && (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

bool fileEntry(const FileInfo& info) {
  return info.kind == FileKind::kRegular ||
         (info.kind == FileKind::kIrregular && (info.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
}

// Refuses an empty or relative root before touching the file system, resolves the cleaned root to
// its final path and requires a folder there; the result is cleaned again so later comparisons see
// one form.
Result<std::string> canonicalRoot(std::string_view root) {
  if (root.empty() || !winpath::IsAbs(root)) return Error::New("configure a raiz absoluta da instalação");
  Result<std::string> resolved = FinalPath(winpath::Clean(root));
  if (!resolved.ok()) return Errorf("raiz da instalação: %w", resolved.error());
  Result<FileInfo> info = LinkStatus(*resolved);
  if (!info.ok() || !info->isDir()) return Error::New("a raiz da instalação não é uma pasta acessível");
  return winpath::Clean(*resolved);
}

// Joins the root with the components of relative, then requires no links on the way, a final path
// strictly below the root and the wanted entry kind; returns the resolved path.
Result<std::string> confinedExisting(const std::string& root, std::string_view relative, bool wantFolder) {
  Result<std::vector<std::string>> parts = clientComponents(relative);
  if (!parts.ok()) return parts.error();
  std::string path = root;
  for (const std::string& part : *parts) path = winpath::Join(path, part);
  // Below the root, one component at a time: a missing one is the file system's error as it
  // came; only symbolic links and junctions are refused here, what a level is comes later.
  LinkWalk rules{Placeholders::kNotExamined, WalkOrder::kRootFirst, MissingLevel::kFault, FolderLevels::kNone,
                 FolderChain(root).size()};
  LinkWalkFault fault = WalkLinks(path, rules);
  // A query failure is passed on unchanged, so inspect can still tell a missing file with
  // IsNotFound; any other fault is refused as a link.
  if (fault.kind == LinkWalkFault::Kind::kQueryFailed) return fault.cause;
  if (fault) return Error::New(kLinkRefused);
  Result<std::string> resolved = FinalPath(path);
  if (!resolved.ok()) return resolved.error();
  // Resolving to the root itself also counts as leaving the installation.
  if (!inside(root, *resolved) || samePath(root, *resolved)) return Error::New("caminho sai da instalação");
  Result<FileInfo> info = LinkStatus(*resolved);
  if (!info.ok()) return info.error();
  if (wantFolder ? !folderEntry(*info) : !fileEntry(*info)) return Error::New("tipo de arquivo inesperado");
  return *resolved;
}

bool architectureImage(const PeImage& image, std::string_view architecture) {
  return KnownArchitecture(architecture) && MachineImage(image.machine, image.kind, ClientMachine(architecture));
}

// Stops at the first broken rule, in order: architecture, root, executable, working folder,
// arguments, data, resources, executable image, imports.
Error inspect(std::string_view architecture, const ClientLayout& layout, std::vector<std::string>& warnings) {
  if (!KnownArchitecture(architecture)) return Error::New("arquitetura deve ser x86 ou x64");
  Result<std::string> root = canonicalRoot(layout.Root);
  if (!root.ok()) return root.error();

  const std::string exeRelative = layout.Executable.empty() ? ClientExecutable(architecture) : layout.Executable;
  Result<std::string> exe = confinedExisting(*root, exeRelative, false);
  if (!exe.ok()) return Errorf("executável: %w", exe.error());
  const std::string workRelative = layout.WorkDir.empty() ? std::string(kClientFolder) : layout.WorkDir;
  Result<std::string> work = confinedExisting(*root, workRelative, true);
  if (!work.ok()) return Errorf("diretório de trabalho: %w", work.error());
  // The working folder must be a direct child: with root "C:\G", "C:\G\Client" passes and
  // "C:\G\a\b" does not.
  if (!samePath(winpath::Dir(*work), *root)) {
    return Error::New("o diretório de trabalho deve ser uma pasta diretamente dentro da raiz do jogo");
  }
  for (const std::string& arg : layout.Args) {
    if (arg.find('\0') != std::string::npos) {
      return Error::New("argumento de inicialização contém caractere inválido");
    }
  }

  Result<std::string> data = confinedExisting(*root, "data/realm.data", false);
  // Only a missing "data/realm.data" allows the per-language layout, and then all three language
  // copies must exist; any other failure ends the check.
  if (!data.ok()) {
    if (!data.error().IsNotFound()) return Errorf("instalação incompleta: %w", data.error());
    for (const char* language : {"pt", "en", "es"}) {
      Result<std::string> copy = confinedExisting(*root, Sprintf("data/%s/realm.data", language), false);
      if (!copy.ok()) return Errorf("instalação multilíngue incompleta (%s): %w", language, copy.error());
    }
  }
  Result<std::string> resources = confinedExisting(*root, "resources", true);
  if (!resources.ok()) return Errorf("instalação incompleta: %w", resources.error());

  Result<PeImage> image = openImage(*exe);
  if (!image.ok()) return Errorf("executável PE inválido: %w", image.error());
  if (!ExecutableImage(image->machine, image->characteristics, image->kind, ClientMachine(architecture))) {
    return Errorf("arquivo não é um cliente executável %s (PE machine 0x%04x)", architecture, image->machine);
  }
  return inspectImports(*image, *root, winpath::Dir(*exe), *work, architecture, warnings);
}

// Each imported name is looked up in the executable's folder, then the working folder when it
// differs; the first folder where the entry is not simply missing decides, even when querying it
// failed otherwise.
Error inspectImports(const PeImage& image, const std::string& root, const std::string& executableFolder,
                     const std::string& workFolder, std::string_view architecture,
                     std::vector<std::string>& warnings) {
  Result<std::vector<std::string>> names = importLibraries(image);
  if (!names.ok()) return names.error();
  std::vector<std::string> folders{executableFolder};
  if (!samePath(executableFolder, workFolder)) folders.push_back(workFolder);

  for (const std::string& name : *names) {
    const bool isPrivate = privateLibrary(name);
    bool found = false;
    for (const std::string& folder : folders) {
      const std::string path = winpath::Join(folder, name);
      Result<FileInfo> info = LinkStatus(path);
      if (!info.ok() && info.error().IsNotFound()) continue;
      found = true;
      Error failure = info.ok() ? inspectLocalLibrary(root, path, architecture) : info.error();
      // A failing private library is an error; any other failing library only adds a warning and
      // the loop goes on.
      if (failure && isPrivate) return Errorf("DLL privada %s: %w", name, failure);
      if (failure) {
        warnings.push_back(Sprintf(
            "Biblioteca local %s: %v. A resolução efetiva depende do carregador do Windows.", name, failure));
      }
      break;
    }
    // A non-private library found in neither folder adds nothing.
    if (!found && isPrivate) return Errorf("DLL do cliente ausente: %s", name);
  }
  return Error();
}

// The library is checked again through confinedExisting by its path relative to the root, so links
// or paths leaving the installation fail here too; its image must match the client architecture
// and carry the DLL flag.
Error inspectLocalLibrary(const std::string& root, const std::string& path, std::string_view architecture) {
  Result<std::string> relative = relativePath(root, path);
  if (!relative.ok()) return relative.error();
  Result<std::string> resolved = confinedExisting(root, *relative, false);
  if (!resolved.ok()) return resolved.error();
  Result<PeImage> image = openImage(*resolved);
  if (!image.ok()) return Errorf("PE inválido: %w", image.error());
  if (!architectureImage(*image, architecture) || (image->characteristics & kImageDll) == 0) {
    return Errorf("PE machine 0x%04x não corresponde ao cliente %s", image->machine, architecture);
  }
  return Error();
}

Inspection Inspect(std::string_view architecture, const ClientLayout& layout) {
  Inspection result;
  // Warnings collected before a failure stay in the result.
  Error e = inspect(architecture, layout, result.warnings);
  result.ok = !e;
  result.message = e.Text();
  return result;
}

}  // namespace lumvik::game
