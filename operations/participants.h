// Participants: registration, search by name, and the report of one
// participant's bids.
#pragma once

// Menu choice 2: registers a new participant.
void uzregistruotiNaujaDalyvi();

// Menu choice 6: finds a participant by first name and surname.
void surastiDalyvi();

// Menu choice 7: lists every bid of one participant.
void rodytiDalyvioKainuSiulymus();
