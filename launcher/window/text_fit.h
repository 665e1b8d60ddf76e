// Where a text that does not fit its box is cut: the longest start of it that still fits once
// "…" ends it. Pure text logic over a measuring callback, so it is tested without GDI+.
#pragma once

#include <functional>
#include <string>

namespace lumvik::launcher {

inline constexpr wchar_t kEllipsis[] = L"\u2026";

// The text itself when fits accepts it whole; else the longest start of it followed by "…" that
// fits accepts (blanks before the "…" dropped, a surrogate pair never split); empty when not even
// "…" fits. fits must accept every start of a text it accepts, as a box that wraps does.
std::wstring CutWithEllipsis(const std::wstring& text, const std::function<bool(const std::wstring&)>& fits);

}  // namespace lumvik::launcher
