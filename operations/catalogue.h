// Auction catalogue: adding an item to an auction, removing an item with
// its bids, renaming an auction.
#pragma once

// Menu choice 3: adds an item with its starting price to an auction.
void idetiNaujaDaikta();

// Menu choice 4: removes an item together with all its bids.
void pasalintiDaikta();

// Menu choice 5: renames an auction.
void pakeistiAukcionoPavadinima();
