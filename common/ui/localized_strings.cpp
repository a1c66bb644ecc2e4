#include "common/ui/localized_strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <vector>

#include "platform/logger.h"
#include "settings/app_settings.h"

namespace OstrelImport {
namespace {

// The installed translators (ours, then Qt's own); replaced whole by every ApplyLanguage.
std::vector<std::unique_ptr<QTranslator>>& InstalledTranslators() {
  static std::vector<std::unique_ptr<QTranslator>> installed;
  return installed;
}

QString& AppliedTag() {
  static QString tag;
  return tag;
}

// Both languages are compiled in under :/i18n as <name>_en.qm and <name>_ru.qm: ostrel_* holds
// the window's texts, and each further name one part's own.
bool LoadFor(QTranslator& translator, const QLocale& locale, const QString& name = "ostrel") {
  return translator.load(locale, name, QStringLiteral("_"), QStringLiteral(":/i18n"));
}

QStringList ExtraTranslationNames() {
  QStringList names;
  for (const QString& file : QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("*.qm")})) {
    const QString name = file.left(file.lastIndexOf(QLatin1Char('_')));
    if (!name.isEmpty() && name != QStringLiteral("ostrel") && !names.contains(name)) names << name;
  }
  return names;
}

}  // namespace

QString GetLocalizedString(const char* key) {
  // qtTrId hands back the id itself when no translation exists, which is the wanted fallback.
  QString text = qtTrId(key);
  return text.isEmpty() ? QString::fromUtf8(key) : text;
}

QString GetLocalizedString(const QString& key) {
  const QByteArray utf8 = key.toUtf8();
  return GetLocalizedString(utf8.constData());
}

QString ReplaceFirst(const QString& text, const QString& placeholder, const QString& value) {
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

    auto& installed = InstalledTranslators();
    for (auto& t : installed) QCoreApplication::removeTranslator(t.get());
    installed.clear();
    AppliedTag().clear();
    if (loaded) {
      const QLocale locale(translator->language());
      AppliedTag() = translator->language().startsWith(QStringLiteral("en")) ? QStringLiteral("en-US")
                                                                              : QStringLiteral("ru-RU");
      installed.push_back(std::move(translator));
      for (const QString& name : ExtraTranslationNames()) {
        auto extra = std::make_unique<QTranslator>();
        if (LoadFor(*extra, locale, name)) installed.push_back(std::move(extra));
      }
      // Qt's own texts (standard buttons, context menus) in the same language, when installed.
      auto qt = std::make_unique<QTranslator>();
      if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installed.push_back(std::move(qt));
      }
      for (auto& t : installed) QCoreApplication::installTranslator(t.get());
    }
  } catch (const std::exception& e) {
    LogCatch("ApplyLanguage", e);
  } catch (...) {
    LogCatchUnknown("ApplyLanguage");
  }
}

QString AppliedLanguage() { return AppliedTag(); }

}  // namespace OstrelImport
