-- A few auctions, items, participants and bids to try the program on.

INSERT INTO zekt4521.Aukcionas (Pavadinimas) VALUES
    ('Vilniaus senienos'),
    ('Kauno meno aukcionas'),
    ('Klaipėdos jūrinis turgus');

INSERT INTO zekt4521.Daiktas (Aukciono_id, Pavadinimas, Kaina, Yra_parduotas) VALUES
    (1, 'Ąžuolinė skrynia', 450, false),
    (1, 'Senas laikrodis', 1200, false),
    (2, 'Čiurlionio reprodukcija', 300, false),
    (2, 'Gintarinis vėrinys', 800, true),
    (3, 'Laivo kompasas', 650, false);

INSERT INTO zekt4521.Dalyvis (Vardas, Pavarde) VALUES
    ('Jonas', 'Petraitis'),
    ('Ona', 'Kazlauskiene'),
    ('Tomas', 'Jankauskas');

INSERT INTO zekt4521.Kainos_siulymai (Dalyvio_id, Daikto_id, Suma, Yra_laimetojas) VALUES
    (1, 1, 500, false),
    (2, 1, 550, false),
    (3, 4, 900, true),
    (1, 5, 700, false);
