#pragma once
// File renaming: a template of tokens and fixed text that gives each imported file its base name,
// the case of its extension, and the checks every generated name passes.
//
// Template text (the same in the window and on the command line):
//   {name}            the original base name (without its extension)
//   {number}          the original name's trailing digits ("DSC_0042" -> "0042"), {number:N}
//                     its last N digits, left-padded with 0 when it has fewer
//   {date}            the capture date as YYYY-MM-DD; {date:FORMAT} in one of the fifteen naming
//                     date formats, written as its pattern (YYYY_MM_DD, YYMMDD, MM-DD, ...)
//   {time}            the capture time as HHMMSS
//   {seq:N}           a sequence number of at least N digits (1..9), counted per import;
//                     {seq:N:day} counted per capture day, {seq:N:stored} continued across imports
//   {model}           the camera model, {job} the job code asked for at import
//   anything else     fixed text, which may not hold a character no file name can hold
//                     (" * / : < > ? \ | or a control character) nor a lone "{" or "}"
//
// Values taken from files (name, model) and the job code are outside input: characters no file
// name can hold become "_", and a rendered name that is still no usable file name is never used.
// All text is UTF-8. Pure functions; no state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "naming/local_clock.h"

namespace OstrelImport {

enum class ExtensionCase : int32_t { AsIs = 0, Lower = 1, Upper = 2 };
enum class SequenceScope : int32_t { PerImport = 0, PerDay = 1, Stored = 2 };

struct RenameToken {
  enum class Kind { Text, Name, Number, Date, Time, Sequence, Model, Job };
  Kind What = Kind::Text;
  std::string Text;        // Kind::Text only
  int32_t Digits = 0;      // Number: 0 = all digits; Sequence: minimum width
  int32_t DateFormat = 1;  // Date: index of the naming date format
  SequenceScope Scope = SequenceScope::PerImport;
};

struct RenameTemplate {
  std::vector<RenameToken> Tokens;
  bool UsesSequence(SequenceScope scope) const;
  bool UsesJob() const;
};

// Nothing when the text is no template; error (when given) then says what is wrong and where.
std::optional<RenameTemplate> ParseRenameTemplate(const std::string& text, std::string* error = nullptr);

// The naming date format whose pattern this is ("YYYY-MM-DD" -> 1), or -1.
int32_t DateFormatFromPattern(const std::string& pattern);
// The pattern of a naming date format ("YYYY_MM_DD" for 0); format 0's for anything unknown.
std::string DateFormatPattern(int32_t dateFormat);

// What a template is filled from, for one file (or one RAW+JPEG pair, which share it).
struct RenameFacts {
  std::string OriginalBase;  // the original name without its extension
  LocalTime Capture;
  std::string Model;
  std::string Job;
  uint64_t Sequence = 0;  // the value of whichever {seq} the template holds
};

// The new base name, or empty when the template gives nothing usable for these facts (the
// caller then keeps the original name).
std::string RenderBaseName(const RenameTemplate& tmpl, const RenameFacts& facts);

// "DSC_0042" -> "0042"; "" when the name does not end in a digit.
std::string TrailingDigits(const std::string& base);

// The extension (with its dot, from the last "." not at the start) in the asked case.
std::string ApplyExtensionCase(const std::string& extension, ExtensionCase letterCase);
// A name split at its last "." (a leading "." belongs to the stem): {"DSC_1", ".NEF"}.
std::pair<std::string, std::string> SplitExtension(const std::string& name);

// A file name the copy may carry: IsValidFolderName and at most 255 bytes.
bool IsValidFileName(const std::string& name);

// The name tried for a taken one at attempt k (k >= 1): stem + "_<k+1>" + extension, as
// DSC_0001_2.NEF. A name that would pass 255 bytes gets a shorter stem (cut at a character
// boundary) and keeps its suffix and extension; the cut leaves room for an extension of at least
// 8 bytes and depends on nothing else, so a raw file and its JPEG (one stem) are cut alike.
std::string SuffixedFileName(const std::string& stem, unsigned attempt,
                             const std::string& extension);

// Characters no file name can hold (control characters, " * / : < > ? \ |) as "_", spaces at the
// start and spaces and dots at the end removed.
std::string SanitizeNamePart(const std::string& text);

}  // namespace OstrelImport
