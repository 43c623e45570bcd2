// The product mode of this program, fixed at build time (one object per variant).
#include "app/main.h"

#ifndef WT_PRODUCT_MODE
#error "WT_PRODUCT_MODE must be defined (0 to 3)"
#endif
static_assert(WT_PRODUCT_MODE >= 0 && WT_PRODUCT_MODE <= 3, "product mode is 0 to 3");

const unsigned iProduct_mode = WT_PRODUCT_MODE;
