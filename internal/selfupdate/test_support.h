// Helpers of the self-updater's unit tests: fresh folders on C: and a second process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/handles.h"
#include "common/testing/scratch_folder.h"

namespace lumvik::selfupdate::testing {

// Fresh, empty folders under the prefix's temporary folder (C:).
using lumvik::testing::ScratchFolder;
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool Exists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);

// Folder of the running test program (the probe lies beside it).
std::string TestProgramFolder();

// The probe started as program (a copy of it may carry another name); returns once it said
// "ready". The process handle ends it when reset (it is killed).
struct Probe {
  UniqueHandle process;
  DWORD pid = 0;
  ~Probe();
};
void StartProbe(Probe& probe, const std::string& program, const std::vector<std::string>& args);

}  // namespace lumvik::selfupdate::testing

namespace lumvik::selfupdate::testing {

// RFC 8032 test vector 1's key pair: the tests' own signing key.
std::string TestSecretKey();
std::string TestPublicKey();
std::string FromHex(const std::string& hex);
// A pure Ed25519 signature through libgcrypt.
std::string Sign(const std::string& secret, const std::string& publicKey, const std::string& message);
// {"payload":"<base64>","signature":"<base64>"}
std::string MakeEnvelope(const std::string& payload, const std::string& signature);
// A catalog text that passes every rule (version 0.3.0.11, the four programs).
std::string GoodCatalogJson(const std::string& version = "0.3.0.11", const std::string& minimum = "0.3.0.0");

}  // namespace lumvik::selfupdate::testing
