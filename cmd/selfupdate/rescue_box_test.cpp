/*
 * Checks the sentence chosen for each language value, and that unknown or empty values get the
 * Portuguese one.
 */
#include "cmd/selfupdate/rescue_box.h"

#include <gtest/gtest.h>

namespace lumvik::selfupdate {
namespace {

TEST(ShowRecoveryError, SentenceByLanguage) {
  // Only the opening words of each sentence are compared.
  EXPECT_EQ(RecoverySentence("es").substr(0, 33), L"No se pudo recuperar el launcher.");
  EXPECT_EQ(RecoverySentence("en").substr(0, 24), L"Launcher recovery failed");
  EXPECT_EQ(RecoverySentence("fr"), RecoverySentence("pt"));
  EXPECT_EQ(RecoverySentence(""), RecoverySentence("pt"));
  EXPECT_EQ(RecoverySentence("pt").substr(0, 25), L"Não foi possível recupera");
}

}  // namespace
}  // namespace lumvik::selfupdate
