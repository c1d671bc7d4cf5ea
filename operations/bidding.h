// Bidding: entry of a new bid, marking the item sold when the bid wins.
#pragma once

// Menu choice 1: enters a bid for an item on behalf of a participant.
void naujasKainosSiulymas();
