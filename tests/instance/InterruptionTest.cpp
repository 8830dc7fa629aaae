/*
 * Compares, word for word, the closing line of a run cut short, in its two forms: stopped between
 * two instances, or ended in the middle of one. Both tests pass rows of plain values to a function
 * that returns text, so they need no instance, service or fixture. Plural agreement is part of the
 * comparison, so a change of wording has to be made in these tables too.
 */
#include "instance/Interruption.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

// Where a run over premiere..derniere stopped, at its edges: before the first instance, one
// instance left, none left, a range of one.
TEST(Interruption, LastLineOfARunStoppedAtASafePoint)
{
    // suivante is the first instance not treated, so the last one done is suivante - 1: 1, 40, 2
    // gives "après c0001" with c0002 to c0040 left. Equal to premiere, nothing was done; at
    // derniere + 1, nothing is left.
    const struct {
        std::int64_t premiere, derniere, suivante;
        const char *line;
    } table[] = {
        {1, 40, 2, "Interrompu après c0001 : c0002 à c0040 non traitées."},
        {1, 40, 40, "Interrompu après c0039 : c0040 non traitée."},
        {1, 40, 1, "Interrompu avant c0001 : c0001 à c0040 non traitées."},
        {1, 40, 41, "Interrompu après c0040 : toutes les instances ont été traitées."},
        {12, 12, 12, "Interrompu avant c0012 : c0012 non traitée."},
        {12, 12, 13, "Interrompu après c0012 : toutes les instances ont été traitées."},
    };
    for (const auto &row : table)
        EXPECT_EQ(interruption::ligneFin(row.premiere, row.derniere, row.suivante), QString::fromUtf8(row.line))
            << row.premiere << '-' << row.derniere << " at " << row.suivante;
}

// A run ended while stuck in a call names every service it leaves stopped.
TEST(Interruption, LastLineOfARunEndedWhileStuck)
{
    // enCours counts as untreated because it was not finished. The number of names in arretes
    // picks the wording: none, a singular verb for one, "et" between two, a comma before that for
    // three.
    const struct {
        std::int64_t enCours, derniere;
        QStringList arretes;
        const char *line;
    } table[] = {
        {2, 40, {}, "Interrompu pendant c0002 sans avoir pu finir : aucun service laissé arrêté ; c0002 à c0040 non traitées."},
        {40,
         40,
         {QStringLiteral("tolvanAdm040")},
         "Interrompu pendant c0040 sans avoir pu finir : tolvanAdm040 reste arrêté ; c0040 non traitée."},
        {2,
         3,
         {QStringLiteral("tolvanAdm002"), QStringLiteral("tolvanWeb002")},
         "Interrompu pendant c0002 sans avoir pu finir : tolvanAdm002 et tolvanWeb002 restent arrêtés ; c0002 à c0003 non "
         "traitées."},
        {2,
         3,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         "Interrompu pendant c0002 sans avoir pu finir : a, b et c restent arrêtés ; c0002 à c0003 non traitées."},
    };
    // Three rows share enCours 2, so on a failure the compared texts tell them apart.
    for (const auto &row : table)
        EXPECT_EQ(interruption::ligneCoupure(row.enCours, row.derniere, row.arretes), QString::fromUtf8(row.line)) << row.enCours;
}

} // namespace
} // namespace tolvan
