#include "model/host_copies.h"

COMM_structure_table gCOMM_structure_table{};
COMM_structure_table gCOMM_structure_size{};
COMM_version gCOMM_version{};
TW_setup gTW_setup{};
TWII_setup gTWII_setup{};
TWII_settings gTWII_settings{};
