#pragma once
// User-visible texts looked up by resource key in the current interface language.
#include <QString>

namespace OstrelImport {

// The text of key in the current language; the key itself when no text exists for it, so a
// missing resource is visible on screen instead of an empty label.
QString GetLocalizedString(const char* key);
QString GetLocalizedString(const QString& key);
// The same, short, for code that builds many texts.
inline QString T(const char* key) { return GetLocalizedString(key); }

// Replaces only the first occurrence of placeholder; text without it comes back unchanged.
QString ReplaceFirst(const QString& text, const QString& placeholder, const QString& value);
// "{0}" -> a.
QString FormatString1(const QString& text, const QString& a);
// "{0}" -> a, then "{1}" -> b, then "{2}" -> c, each on the previous result.
QString FormatString3(const QString& text, const QString& a, const QString& b, const QString& c);

// Installs the texts of the stored AppLanguage (default "ru-RU"). An empty tag follows the
// system language; a tag without texts of its own gets Russian, the interface's own language.
// Never throws.
void ApplyLanguage();

// The language whose texts are installed now ("en-US" or "ru-RU"), empty before ApplyLanguage.
QString AppliedLanguage();

}  // namespace OstrelImport
