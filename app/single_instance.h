#pragma once
// One Ostrel window per user. The first process owns the name org.halvorn.Ostrel on the session
// bus and serves org.freedesktop.Application at /org/halvorn/Ostrel; a later start hands its
// folder over to it (Open with the folder's file URI, or Activate without one) and exits.
//
// Without a session bus every process runs on its own, as before. If the name is owned but
// the owner does not answer within the timeout, the later process also runs on its own: a hung
// window must not keep the user from importing. UI thread only.
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <string>

namespace OstrelImport {

inline constexpr const char* kInstanceService = "org.halvorn.Ostrel";
inline constexpr const char* kInstancePath = "/org/halvorn/Ostrel";

enum class InstanceRole {
  First,      // this process owns the name and serves the others
  HandedOver, // a running window took the request; this process should exit
  Alone,      // no session bus: run without serving
  Unanswered, // the name's owner did not answer in time: run without serving
};

class SingleInstance : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  // folder: empty to only raise the running window. timeoutMs bounds the wait for it.
  InstanceRole Start(const std::string& folder, int timeoutMs = 5000);

  // Called on the UI thread for each request of a later start: the folder (empty: none), and
  // the activation token the desktop gave it (empty when none).
  std::function<void(const std::string& folder, const QString& activationToken)> OnRequest;

 public slots:
  void Activate(const QVariantMap& platformData);
  void Open(const QStringList& uris, const QVariantMap& platformData);
  void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& platformData);

 private:
  bool serving_ = false;
};

// A restart for a new language: the name is given up before the new process starts, so that it
// becomes the running window instead of handing over to this one, and taken back when the new
// process could not be started.
void ReleaseInstanceName();
void ReclaimInstanceName();

// The activation token of this start, as the desktop passed it (Wayland's XDG_ACTIVATION_TOKEN,
// or X11's DESKTOP_STARTUP_ID), for the running window to be allowed to take the focus.
QVariantMap StartupPlatformData();

}  // namespace OstrelImport
