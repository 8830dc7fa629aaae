#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

// The last line of a maintenance run over the instances premiere to derniere that a signal
// (SIGINT, SIGTERM, SIGHUP) stopped, on the command line's standard error.
namespace tolvan::interruption {

// The run stopped at a safe point; suivante is the first instance it did not finish (the one it
// was on, put back as it was, or the next one):
//   "Interrompu après c0001 : c0002 à c0040 non traitées."
//   "Interrompu après c0039 : c0040 non traitée."
//   "Interrompu avant c0001 : c0001 à c0040 non traitées."
//   "Interrompu après c0040 : toutes les instances ont été traitées."
[[nodiscard]] QString ligneFin(std::int64_t premiere, std::int64_t derniere, std::int64_t suivante);

// The process was ended while the run was stuck in a call on instance enCours (the grace period
// ran out): the services it leaves stopped are named.
//   "Interrompu pendant c0002 sans avoir pu finir : tolvanAdm002 et tolvanWeb002 restent arrêtés ;
//    c0002 à c0040 non traitées."
//   "Interrompu pendant c0002 sans avoir pu finir : aucun service laissé arrêté ; c0002 non traitée."
[[nodiscard]] QString ligneCoupure(std::int64_t enCours, std::int64_t derniere, const QStringList &arretes);

} // namespace tolvan::interruption
