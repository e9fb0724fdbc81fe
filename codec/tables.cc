#include "codec/tables.h"

uint8_t SymbolTable[kSymbolCount];
uint8_t ValueTable[256];
uint16_t CrcTable[256];

void BuildCodeTables() {
  // Filled in with the codec core.
}
