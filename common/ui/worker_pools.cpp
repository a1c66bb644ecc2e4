#include "common/ui/worker_pools.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace OstrelImport {

QThreadPool* WorkerPool(const char* name, int maxThreads) {
  QCoreApplication* application = QCoreApplication::instance();
  const QString objectName = QString::fromUtf8(name);
  // Children of the application: a new application (tests make one per run) gets new pools.
  if (auto* pool = application->findChild<QThreadPool*>(objectName, Qt::FindDirectChildrenOnly)) {
    return pool;
  }
  auto* pool = new QThreadPool(application);
  pool->setObjectName(objectName);
  pool->setMaxThreadCount(maxThreads);
  return pool;
}

void DrainWorkerPools() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return;
  for (QThreadPool* pool : application->findChildren<QThreadPool*>(Qt::FindDirectChildrenOnly)) {
    pool->waitForDone();
  }
}

}  // namespace OstrelImport
