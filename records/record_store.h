#pragma once
// The window's record stores in one object: the catalog (which serialises its own use), the
// journal, and whether the catalog opened.
//
// Lifetime: held by std::shared_ptr. The window holds one and every background job it starts
// captures another, so the last holder to let go closes both connections; a scan or an import
// still running when the window goes away keeps live connections and a live mutex.
//
// Threads: Catalog from any thread (see import_catalog.h). Journal only by the one running import
// (see import_journal.h). CatalogAvailable may be read anywhere.
#include <atomic>
#include <memory>
#include "records/database_connection.h"
#include "records/import_catalog.h"

namespace OstrelImport {

class RecordStore {
 public:
  RecordStore() = default;
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Opens the catalog and the journal in the per-user data folder (closing them first when open).
  // A journal that cannot be opened stays absent silently; CatalogAvailable tells about the
  // catalog. Never throws.
  void Open();

  ImportCatalog Catalog;
  DatabaseConnection Journal;
  std::atomic<bool> CatalogAvailable{false};
};

}  // namespace OstrelImport
