/*
 * Opens and closes the catalog and the journal together; the catalog is handled under
 * CatalogMutex, while the journal relies on no import running meanwhile.
 */
#include "records/record_store.h"

#include "records/import_catalog.h"
#include "records/import_journal.h"

namespace OstrelImport {

RecordStore::~RecordStore() {
  std::lock_guard<std::mutex> lock(CatalogMutex);
  CloseCatalog(Catalog);
  Journal.Close();
}

void RecordStore::Open() {
  {
    std::lock_guard<std::mutex> lock(CatalogMutex);
    CatalogAvailable = OpenCatalog(Catalog);
  }
  try {
    OpenJournal(Journal);  // no data folder: the journal stays closed
  } catch (...) {
  }
}

}  // namespace OstrelImport
