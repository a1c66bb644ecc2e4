#include "records/record_store.h"

#include "records/import_catalog.h"
#include "records/import_journal.h"

namespace OstrelImport {

RecordStore::~RecordStore() {
  Catalog.Close();
  Journal.Close();
}

void RecordStore::Open() {
  CatalogAvailable = Catalog.Open();
  try {
    OpenJournal(Journal);  // no data folder: the journal stays closed
  } catch (...) {
  }
}

}  // namespace OstrelImport
