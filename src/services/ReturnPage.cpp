/*
 * Writes, for one instance, the French page that tells a visitor the session was closed and links
 * to where it can be started again. creeFichierRetour1 turns the instance number into text with
 * numPageRetour, opens the web server's folder, lets pageRetour build the page in memory and hands
 * the bytes over for replacement. It acts only while resultat is 1. A failure is reported and
 * counted in etapesEnEchec but leaves resultat alone, so a run over several instances goes on to
 * the next one.
 */
#include "services/threadService.h"

#include "BuildConfig.h"
#include "app/App.h"
#include "app/LineEnd.h"
#include "instance/InstanceLayout.h"
#include "platform/SafeFolder.h"

#include <QStringList>
#include <cerrno>
#include <system_error>

namespace tolvan {
namespace {

// The image name is joined as it stands, without URL escaping: "logo-tolvan-150.png" becomes
// /images/logo-tolvan-150.png on the build's logo host.
QString logoAddress(const char *image)
{
    return QStringLiteral("https://") + QString::fromUtf8(build::kLogoHost) + QStringLiteral("/images/") + QLatin1String(image);
}

} // namespace

// Pads to at least two digits: 7 gives "07", 12 gives "12" and 123 gives "123".
QString threadService::numPageRetour(std::int64_t n)
{
    return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

// num and domaine go into the link without HTML escaping. num is expected already padded: "07"
// gives a host that starts with app07adm, followed by a dot and domaine.
QByteArray threadService::pageRetour(const QString &num, const QString &domaine)
{
    // One element is one line of the page. A sentence may run over two elements, since a browser
    // shows the line end between them as a space.
    const QStringList lines{
        QStringLiteral("<!doctype html>"),
        QStringLiteral("<html lang=\"fr\">"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta charset=\"UTF-8\" name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
        QStringLiteral("<title>tolvan retour</title>"),
        QStringLiteral("<style>"),
        QStringLiteral("html, body {height: 100%; margin: 0;} "),
        QStringLiteral(".conteneur {position: relative;min-height: 100%;} "),
        QStringLiteral(".pied {bottom: 0; width: 100%; height: 200px;} "),
        QStringLiteral("</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body style=\"margin:0;\">"),
        QStringLiteral("<div class=\"conteneur\">"),
        QStringLiteral("<div align=\"center\" style=\"margin: auto; font-family: 'Open Sans', Arial, sans-serif; \">"),
        QStringLiteral(
            "<div style=\"font-weight: bold; font-size: 120%; background: linear-gradient(rgb(152, 238, 246), rgb(0, 255, "
            "238));\">"),
        QStringLiteral("<br><img height=\"40px;\" src=\"") + logoAddress("logo-tolvan-200-50.png") + QStringLiteral("\"><br>"),
        // U+FE0E after "session": the text presentation of what precedes it.
        QStringLiteral("<a href=\"https://app") + num + QStringLiteral("adm.") + domaine
            + QStringLiteral(
                "\" style=\"color:#1A0FEB; padding-left: 3px; padding-right: 3px;\">Relancer la session\uFE0E</a><br><br>"),
        QStringLiteral("</div>"),
        QStringLiteral(
            "<br><strong>Le serveur a fermé votre session.<br>Cliquez sur le lien ci-dessus pour la relancer.</strong><br><br>"),
        QStringLiteral("<div style=\"text-align: left; padding-left: 10%; padding-right: 10%;\">"),
        QStringLiteral("<strong>Cela peut être dû au fait que :</strong><br><br>"),
        QStringLiteral("• Sur téléphone ou tablette, l'appareil a demandé à fermer la session pour économiser de l'énergie, "),
        QStringLiteral(
            "par exemple parce que l'App n'était plus au premier plan, ou que l'appareil a été mis en veille.<br><br>"),
        QStringLiteral("• Sur ordinateur, vous avez été inactif pendant très longtemps.<br><br>"),
        QStringLiteral("• Le gérant a fermé le magasin, toutes les sessions en dehors de la sienne ont donc été automatiquement "
                       "fermées.<br><br>"),
        QStringLiteral("• Vous avez demandé la fermeture de votre propre session.<br><br>"),
        QStringLiteral("• Votre connexion internet a eu une coupure.<br><br>"),
        QStringLiteral("• Le serveur avait besoin de faire une maintenance.<br><br>"),
        QStringLiteral("</div>"),
        QStringLiteral("</div>"),
        QStringLiteral(
            "<div class=\"pied\" style=\"font-weight: bold; font-size: 120%; background: linear-gradient(rgb(152, 238, 246), "
            "rgb(0, 255, 238));\">"),
        QStringLiteral("<br><div style=\"text-align: center;\">"),
        QStringLiteral("<img  src=\"") + logoAddress("logo-tolvan-150.png") + QStringLiteral("\"><br>"),
        QStringLiteral("</div><br>"),
        QStringLiteral("</div>"),
        QStringLiteral("</div>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    QString text;
    // The last line gets its line end too.
    for (const QString &line : lines)
        text += line + kLineEnd;
    // The encoding has to agree with the charset declared in the page's head, or the accented text
    // would be shown wrongly.
    return text.toUtf8();
}

// Replaces the instance's page in the web server's retour folder (which it does not create). The
// page is written as a new file renamed over the old one: a failed write leaves the previous page
// whole, and a link standing at the page's name is replaced, never written through.
void threadService::creeFichierRetour1(std::int64_t n)
{
    if (resultat != 1)
        return;
    const QString num = numPageRetour(n);
    // Instance 7 gets app07adm.html, the same app07adm that starts the host in the page's link.
    const QString pageName = QStringLiteral("app") + num + QStringLiteral("adm.html");
    const platform::FileRef folderRef = layout::serverPath(QStringLiteral("D:\\Apache24\\htdocs\\retour"));
    const QString failure = QStringLiteral("majPageRetour app: ") + num + QStringLiteral(" ERREUR ");
    const auto folder = platform::SafeFolder::open(folderRef.nativePath());
    // Worked out before the folder is checked, because refuse names this path even when the folder
    // did not open.
    const QString pagePath = folder.pathOf(pageName);
    // Counts and reports the failure but does not end the method: a return has to follow each
    // call.
    const auto refuse = [&](const QString &why) {
        ++etapesEnEchec;
        report(failure + QStringLiteral("impossible d'écrire ") + pagePath + QStringLiteral(" (") + why + QLatin1Char(')'));
    };
    if (!folder.isOpen()) {
        // ELOOP is worded as a refused link, with the place where the opening stopped; other
        // errors get the system's own message.
        refuse(folder.error() == ELOOP ? QStringLiteral("lien symbolique refusé : ") + folder.failedAt()
                                       : QString::fromStdString(std::generic_category().message(folder.error())));
        return;
    }
    // Tested after the opening, so a simulation still reports a folder that cannot be opened, and
    // before the first write.
    if (simulation) {
        simule(QStringLiteral("écriture de ") + pagePath);
        return;
    }
    // The page is complete before the replacement begins, as it is built as an argument. Zero
    // means success; another value is read as an errno code.
    if (const int error = folder.replaceFile(pageName, pageRetour(num, App().nomDomaine())); error != 0) {
        refuse(QString::fromStdString(std::generic_category().message(error)));
        return;
    }
    report(QStringLiteral("majPageRetour app: ") + num);
}

} // namespace tolvan
