#include "operations/bidding.h"

void naujasKainosSiulymas() {}
