/*
 * Resolves what the update dialog shows. Each empty caption, body and button label is replaced by
 * its table text in the interface language, and the title is taken exactly as given.
 */
#include "launcher/window/update_dialog_model.h"

#include "launcher/window/text_table.h"

namespace lumvik::launcher {
namespace {

std::wstring OrText(const std::wstring& text, const wchar_t* key) {
  return text.empty() ? UiText(key) : text;
}

}  // namespace

UpdateDialogTexts ResolveUpdateDialogTexts(const UpdateDialogModel& model) {
  UpdateDialogTexts texts;
  texts.caption = OrText(model.caption, L"updateFound");
  texts.title = model.title;
  texts.body = OrText(model.body, L"updateRequiredBody");
  // The label is always prefixed: version "1.2.3" gives the availableVersion text, a space, then
  // "1.2.3". An empty version leaves the label and a trailing space.
  texts.versionLine = UiText(L"availableVersion") + L" " + model.version;
  texts.yesText = OrText(model.yesText, L"updateNow");
  texts.noText = OrText(model.noText, L"updateLater");
  return texts;
}

}  // namespace lumvik::launcher
