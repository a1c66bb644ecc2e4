/*
 * Turns the text of a rename template into a list of tokens and fills that list with one file's
 * facts to get its new base name. ParseRenameTemplate does all the checking of the text once, so
 * RenderBaseName can walk the tokens without errors of its own and reports an unusable result as
 * an empty string. The remaining helpers split a name from its extension, change the extension's
 * case and build the numbered names tried after a clash. Lengths are counted in bytes of UTF-8,
 * and cuts go through one helper that knows character boundaries.
 */
#include "naming/rename_template.h"

#include <algorithm>
#include <cstdio>

#include "naming/folder_naming.h"

namespace OstrelImport {
namespace {

constexpr size_t kMaxFileNameBytes = 255;

// The position is the format number kept in RenameToken::DateFormat and handed to
// FormatNamingDate, so the order must not change. The folder dialog's date box spells out the same
// fifteen forms in the same order, and the loops here and in the panel count to 15 by hand.
const char* const kDatePatterns[15] = {
    "YYYY_MM_DD", "YYYY-MM-DD", "YYYYMMDD", "YY_MM_DD", "YY-MM-DD",
    "YYMMDD",     "MM_DD_YYYY", "MM-DD-YYYY", "MMDDYYYY", "MM_DD_YY",
    "MM-DD-YY",   "MMDDYY",     "MM_DD",     "MM-DD",    "MMDD"};

// Takes an unsigned char because the bytes of a multi-byte UTF-8 character are 0x80 and above. As
// a signed char they would be negative, fall below 0x20 and be refused.
bool IsForbiddenInName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// Two digits at most keep the value under 100, so the sum cannot overflow. "04" reads as 4, while
// "", "+4" and "123" fail. On failure out keeps its old value.
bool ParseCount(const std::string& text, int32_t low, int32_t high, int32_t& out) {
  if (text.empty() || text.size() > 2) return false;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return false;
  out = value;
  return true;
}

// The result holds at least one part, which ParseToken relies on when it reads parts[0].
// "seq:4:day" gives three parts, "date:" gives "date" and "", and an empty text gives one empty
// part.
std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

// One "{...}" body as a token; empty error when it was understood.
std::string ParseToken(const std::string& body, RenameToken& token) {
  const std::vector<std::string> parts = SplitColons(body);
  const std::string& word = parts[0];
  // The number of arguments after the word. It is part of each test below, so a known word with
  // too many arguments, such as {name:x}, ends as an unknown token.
  const size_t extra = parts.size() - 1;
  if (word == "name" && extra == 0) {
    token.What = RenameToken::Kind::Name;
  } else if (word == "number" && extra <= 1) {
    token.What = RenameToken::Kind::Number;
    if (extra == 1 && !ParseCount(parts[1], 1, 9, token.Digits)) return "{number:N} needs N from 1 to 9";
  } else if (word == "date" && extra <= 1) {
    token.What = RenameToken::Kind::Date;
    if (extra == 1) {
      token.DateFormat = DateFormatFromPattern(parts[1]);
      if (token.DateFormat < 0) return "unknown date format '" + parts[1] + "'";
    }
  } else if (word == "time" && extra == 0) {
    token.What = RenameToken::Kind::Time;
  } else if (word == "seq" && (extra == 1 || extra == 2)) {
    token.What = RenameToken::Kind::Sequence;
    if (!ParseCount(parts[1], 1, 9, token.Digits)) return "{seq:N} needs N from 1 to 9";
    // Without a third part the scope keeps its default, so {seq:4} and {seq:4:import} mean the
    // same.
    if (extra == 2) {
      if (parts[2] == "day") token.Scope = SequenceScope::PerDay;
      else if (parts[2] == "stored") token.Scope = SequenceScope::Stored;
      else if (parts[2] == "import") token.Scope = SequenceScope::PerImport;
      else return "a sequence is counted per import, day or stored, not '" + parts[2] + "'";
    }
  } else if (word == "model" && extra == 0) {
    token.What = RenameToken::Kind::Model;
  } else if (word == "job" && extra == 0) {
    token.What = RenameToken::Kind::Job;
  } else {
    return "unknown token {" + body + "}";
  }
  return {};
}

// Widens but never shortens: 42 at width 4 becomes "0042", 12345 stays "12345".
std::string Padded(uint64_t value, int32_t width) {
  std::string text = std::to_string(value);
  if (static_cast<int32_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

// Cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte the cut lies inside
  // a character, so it moves back. With "aé" (3 bytes) and limit 2 it steps from 2 to 1 and leaves
  // "a".
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// For a parsed template this is true for one scope at most, because the parser refuses mixed
// scopes.
bool RenameTemplate::UsesSequence(SequenceScope scope) const {
  for (const RenameToken& t : Tokens) {
    if (t.What == RenameToken::Kind::Sequence && t.Scope == scope) return true;
  }
  return false;
}

bool RenameTemplate::UsesJob() const {
  for (const RenameToken& t : Tokens) {
    if (t.What == RenameToken::Kind::Job) return true;
  }
  return false;
}

std::optional<RenameTemplate> ParseRenameTemplate(const std::string& text, std::string* error) {
  RenameTemplate tmpl;
  std::optional<SequenceScope> scope;
  const auto fail = [&](const std::string& message, size_t at) -> std::optional<RenameTemplate> {
    if (error) *error = message + " (at character " + std::to_string(at + 1) + ")";
    return std::nullopt;
  };
  std::string literal;
  // Gathers plain characters into one Text token, the default kind. An empty run adds nothing, so
  // two tokens side by side have no blank token between them.
  const auto flushLiteral = [&] {
    if (literal.empty()) return;
    RenameToken token;
    token.Text = literal;
    tmpl.Tokens.push_back(std::move(token));
    literal.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The brace that ends a token is skipped by the jump at the end of the loop, so one met here
    // has no partner.
    if (c == '}') return fail("a '}' without its '{'", i);
    if (c != '{') {
      if (IsForbiddenInName(static_cast<unsigned char>(c))) {
        return fail(std::string("a file name cannot hold '") + (static_cast<unsigned char>(c) < 0x20 ? "?" : std::string(1, c)) + "'", i);
      }
      literal += c;
      continue;
    }
    const size_t close = text.find('}', i + 1);
    // Tokens do not nest. In "{na{me}" the second '{' comes before the '}', so the first one is
    // reported as unclosed.
    const size_t nextOpen = text.find('{', i + 1);
    if (close == std::string::npos || (nextOpen != std::string::npos && nextOpen < close)) {
      return fail("a '{' without its '}'", i);
    }
    RenameToken token;
    if (std::string problem = ParseToken(text.substr(i + 1, close - i - 1), token); !problem.empty()) {
      return fail(problem, i);
    }
    // One file gets one sequence value, so a template counts in one way only.
    if (token.What == RenameToken::Kind::Sequence) {
      // Several sequence tokens may stand in one template if their scope agrees. Their digit
      // counts may differ, as in {seq:3}_{seq:5}; both show the same value.
      if (scope && *scope != token.Scope) return fail("a template counts its sequence in one way only", i);
      scope = token.Scope;
    }
    // The text before the token goes in first, or the rendered parts would change places.
    flushLiteral();
    tmpl.Tokens.push_back(std::move(token));
    i = close;
  }
  flushLiteral();
  if (tmpl.Tokens.empty()) return fail("the template is empty", 0);
  return tmpl;
}

int32_t DateFormatFromPattern(const std::string& pattern) {
  for (int32_t i = 0; i < 15; ++i) {
    if (pattern == kDatePatterns[i]) return i;
  }
  return -1;
}

std::string DateFormatPattern(int32_t dateFormat) {
  return kDatePatterns[dateFormat >= 0 && dateFormat < 15 ? dateFormat : 0];
}

std::string TrailingDigits(const std::string& base) {
  size_t start = base.size();
  while (start > 0 && base[start - 1] >= '0' && base[start - 1] <= '9') --start;
  return base.substr(start);
}

// Replacing comes before trimming, and each byte gives at most one byte, so the result is never
// longer than the input. " A:B. ." becomes "A_B"; a text of spaces or dots alone becomes empty.
std::string SanitizeNamePart(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += IsForbiddenInName(static_cast<unsigned char>(c)) ? '_' : c;
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(0, first);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out;
}

std::string RenderBaseName(const RenameTemplate& tmpl, const RenameFacts& facts) {
  std::string base;
  for (const RenameToken& t : tmpl.Tokens) {
    switch (t.What) {
      case RenameToken::Kind::Text:
        base += t.Text;
        break;
      case RenameToken::Kind::Name:
        base += SanitizeNamePart(facts.OriginalBase);
        break;
      case RenameToken::Kind::Number: {
        std::string digits = TrailingDigits(facts.OriginalBase);
        // For "DSC_0042", N = 2 gives "42" and N = 6 gives "000042". A name without trailing
        // digits adds nothing, rather than a row of zeros.
        if (t.Digits > 0 && !digits.empty()) {
          const size_t want = static_cast<size_t>(t.Digits);
          digits = digits.size() > want ? digits.substr(digits.size() - want)
                                        : std::string(want - digits.size(), '0') + digits;
        }
        base += digits;
        break;
      }
      case RenameToken::Kind::Date:
        base += FormatNamingDate(facts.Capture, t.DateFormat);
        break;
      case RenameToken::Kind::Time: {
        char text[16];
        // The remainders hold each field to two digits, so the six characters and the terminator
        // fit the buffer.
        std::snprintf(text, sizeof text, "%02u%02u%02u", facts.Capture.Hour % 100u,
                      facts.Capture.Minute % 100u, facts.Capture.Second % 100u);
        base += text;
        break;
      }
      case RenameToken::Kind::Sequence:
        base += Padded(facts.Sequence, t.Digits);
        break;
      case RenameToken::Kind::Model:
        base += SanitizeNamePart(facts.Model);
        break;
      case RenameToken::Kind::Job:
        base += SanitizeNamePart(facts.Job);
        break;
    }
  }
  // The parts were cleaned singly, but joining can leave new spaces at the ends: "{job} {name}"
  // with no job starts with one. It runs again after the cut, which can expose a space or dot.
  base = SanitizeNamePart(base);
  // Room for the longest extension a photo or video has and a clash suffix "_100".
  base = SanitizeNamePart(CutUtf8(base, kMaxFileNameBytes - 16));
  if (base.empty() || !IsValidFolderName(base)) return {};
  return base;
}

std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  // ".hidden" has no extension, and "a.tar.gz" splits into "a.tar" and ".gz". The two halves
  // joined give the name back.
  if (dot == std::string::npos || dot == 0) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string ApplyExtensionCase(const std::string& extension, ExtensionCase letterCase) {
  std::string out = extension;
  for (char& c : out) {
    if (letterCase == ExtensionCase::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (letterCase == ExtensionCase::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsValidFileName(const std::string& name) {
  return name.size() <= kMaxFileNameBytes && IsValidFolderName(name);
}

std::string SuffixedFileName(const std::string& stem, unsigned attempt,
                             const std::string& extension) {
  constexpr size_t kExtensionReserve = 8;
  const std::string suffix = "_" + std::to_string(attempt + 1);
  // ".NEF" and ".jpeg" both reserve 8 bytes. At attempt 1 the suffix is "_2", so a stem of 245
  // bytes just fits (245 + 2 + 8 = 255) and one of 250 is cut to 245.
  const size_t reserve = std::max(extension.size(), kExtensionReserve);
  if (stem.size() + suffix.size() + reserve <= kMaxFileNameBytes) return stem + suffix + extension;
  // Compared before subtracting, because an unsigned difference below zero would wrap to a huge
  // length.
  const size_t keep = kMaxFileNameBytes > suffix.size() + reserve
                          ? kMaxFileNameBytes - suffix.size() - reserve
                          : 1;
  std::string cut = CutUtf8(stem, keep);
  if (cut.empty()) cut = stem.substr(0, 1);
  return cut + suffix + extension;
}

}  // namespace OstrelImport
