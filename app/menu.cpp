// The main menu loop: the seven choices, the number read of the choice and
// the dispatch to its operation.
#include "app/menu.h"

#include <cstdio>

#include "console/input.h"
#include "operations/bidding.h"
#include "operations/catalogue.h"
#include "operations/participants.h"

namespace {

void printMenu() {
    std::fputs(
        "\n1. Naujas kainos siūlymas\n"
        "2. Užregistruoti naują dalyvį\n"
        "3. Pridėti naują daiktą prie aukciono\n"
        "4. Pašalinti daiktą iš sąrašo\n"
        "5. Pakeisti aukciono pavadinimą\n"
        "6. Surasti dalyvį pagal vardą ir pavardę\n"
        "7. Rodyti visus dalyvio kainų siūlymus.\n"
        "0. Uždaryti programą\n"
        "Pasirinkite veiksmą: ",
        stdout);
}

void dispatch(int choice) {
    switch (choice) {
        case 1: naujasKainosSiulymas(); break;
        case 2: uzregistruotiNaujaDalyvi(); break;
        case 3: idetiNaujaDaikta(); break;
        case 4: pasalintiDaikta(); break;
        case 5: pakeistiAukcionoPavadinima(); break;
        case 6: surastiDalyvi(); break;
        case 7: rodytiDalyvioKainuSiulymus(); break;
        default: std::puts("Neteisingas pasirinkimas."); break;
    }
}

}  // namespace

void runMenu() {
    for (;;) {
        printMenu();
        int choice = 0;
        switch (readNumber(&choice)) {
            case NumberRead::InputEnded: return;  // the input is over: as if the operator chose 0
            case NumberRead::NotANumber:
                // The rest of the line goes, so the next round reads anew.
                std::puts("Neteisingas pasirinkimas.");
                cleanBuffer();
                continue;
            case NumberRead::OutOfRange: std::puts("Neteisingas pasirinkimas."); continue;
            case NumberRead::Taken: break;
        }
        if (choice == 0) return;
        dispatch(choice);
    }
}
