/*
 * Builds the French closing line of an interrupted run from the range's bounds and the instance
 * reached. Both public functions choose the opening words by comparing that instance with the
 * bounds, then leave the rest to restantes; ligneCoupure puts the list from arretes between the
 * two. No state is kept here.
 */
#include "instance/Interruption.h"

#include "instance/InstanceLayout.h"

#include <algorithm>

namespace tolvan::interruption {
namespace {

// A number without a folder code is written in plain digits, so the line can still be built.
QString code(std::int64_t n) { return layout::hasFolderCode(n) ? layout::folderCode(n) : QString::number(n); }

// "c0002 à c0040 non traitées", "c0040 non traitée", or every instance done.
QString restantes(std::int64_t suivante, std::int64_t derniere)
{
    if (suivante > derniere)
        return QStringLiteral("toutes les instances ont été traitées");
    if (suivante == derniere)
        return code(suivante) + QStringLiteral(" non traitée");
    return code(suivante) + QStringLiteral(" à ") + code(derniere) + QStringLiteral(" non traitées");
}

// "tolvanAdm002 reste arrêté", "A et B restent arrêtés", "A, B et C restent arrêtés".
QString arretes(const QStringList &services)
{
    if (services.isEmpty())
        return QStringLiteral("aucun service laissé arrêté");
    if (services.size() == 1)
        return services.first() + QStringLiteral(" reste arrêté");
    return services.mid(0, services.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" et ") + services.last()
           + QStringLiteral(" restent arrêtés");
}

} // namespace

QString ligneFin(std::int64_t premiere, std::int64_t derniere, std::int64_t suivante)
{
    // The cap at derniere + 1 keeps the instance named as done inside the range: for 1 to 40,
    // suivante 2 gives c0001, and 41 or more gives c0040.
    const QString where = suivante <= premiere ? QStringLiteral("Interrompu avant ") + code(premiere)
                                               : QStringLiteral("Interrompu après ") + code(std::min(suivante, derniere + 1) - 1);
    return where + QStringLiteral(" : ") + restantes(std::max(suivante, premiere), derniere) + QLatin1Char('.');
}

QString ligneCoupure(std::int64_t enCours, std::int64_t derniere, const QStringList &services)
{
    // Past derniere no instance is under way, so the last one is named as done.
    const QString where = enCours > derniere ? QStringLiteral("Interrompu après ") + code(derniere)
                                             : QStringLiteral("Interrompu pendant ") + code(enCours);
    return where + QStringLiteral(" sans avoir pu finir : ") + arretes(services) + QStringLiteral(" ; ")
           + restantes(enCours, derniere) + QLatin1Char('.');
}

} // namespace tolvan::interruption
