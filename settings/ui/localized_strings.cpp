/*
 * Looks up interface texts by id and fills their numbered placeholders, using the translator that
 * ApplyLanguage installs. Lookups go through Qt's application-wide translators, so texts fetched
 * earlier do not change when the language does. The translator and its tag sit in function-local
 * statics that ApplyLanguage replaces and AppliedLanguage reports from.
 */
#include "settings/ui/localized_strings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "platform/logger.h"
#include "settings/app_settings.h"

namespace OstrelImport {
namespace {

// The one installed translator; replaced whole by every ApplyLanguage.
std::unique_ptr<QTranslator>& TranslatorSlot() {
  static std::unique_ptr<QTranslator> slot;
  return slot;
}

QString& AppliedTag() {
  static QString tag;
  return tag;
}

// Both languages are compiled in under :/i18n as ostrel_en.qm and ostrel_ru.qm.
bool LoadFor(QTranslator& translator, const QLocale& locale) {
  return translator.load(locale, QStringLiteral("ostrel"), QStringLiteral("_"), QStringLiteral(":/i18n"));
}

}  // namespace

QString GetLocalizedString(const char* key) {
  // qtTrId hands back the id itself when no translation exists, which is the wanted fallback.
  QString text = qtTrId(key);
  // An empty translation also falls back to the id, so a label is not left blank.
  return text.isEmpty() ? QString::fromUtf8(key) : text;
}

QString GetLocalizedString(const QString& key) {
  const QByteArray utf8 = key.toUtf8();
  return GetLocalizedString(utf8.constData());
}

QString ReplaceFirst(const QString& text, const QString& placeholder, const QString& value) {
  // An empty placeholder would match at position 0 and put the value in front of the text.
  if (placeholder.isEmpty()) return text;
  const qsizetype at = text.indexOf(placeholder);
  if (at < 0) return text;
  QString result = text;
  result.replace(at, placeholder.size(), value);
  return result;
}

QString FormatString1(const QString& text, const QString& a) {
  return ReplaceFirst(text, QStringLiteral("{0}"), a);
}

QString FormatString3(const QString& text, const QString& a, const QString& b, const QString& c) {
  QString result = ReplaceFirst(text, QStringLiteral("{0}"), a);
  result = ReplaceFirst(result, QStringLiteral("{1}"), b);
  return ReplaceFirst(result, QStringLiteral("{2}"), c);
}

void ApplyLanguage() {
  try {
    // Built apart from the installed one: if reading the setting or loading throws, the old
    // translator and tag stay in place.
    auto translator = std::make_unique<QTranslator>();
    const QString tag = QString::fromStdString(GetAppLanguage());
    bool loaded = false;
    if (!tag.isEmpty()) {
      loaded = LoadFor(*translator, QLocale(tag));
    } else {
      loaded = LoadFor(*translator, QLocale::system());
    }
    // Russian is the interface's own language when nothing else matches.
    if (!loaded) loaded = LoadFor(*translator, QLocale(QLocale::Russian, QLocale::Russia));

    auto& slot = TranslatorSlot();
    // Qt holds a plain pointer and does not own the translator, so it is taken out before reset
    // destroys it.
    if (slot) QCoreApplication::removeTranslator(slot.get());
    slot.reset();
    AppliedTag().clear();
    if (loaded) {
      // Taken from the file that loaded, not from the tag asked for: a tag of "de" that falls back
      // to the Russian file gives ru-RU.
      AppliedTag() = translator->language().startsWith(QStringLiteral("en")) ? QStringLiteral("en-US")
                                                                              : QStringLiteral("ru-RU");
      QCoreApplication::installTranslator(translator.get());
      slot = std::move(translator);
    }
  } catch (const std::exception& e) {
    LogCatch("ApplyLanguage", e);
  } catch (...) {
    LogCatchUnknown("ApplyLanguage");
  }
}

QString AppliedLanguage() { return AppliedTag(); }

}  // namespace OstrelImport
