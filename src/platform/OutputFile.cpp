/*
 * Keeps the parts of an output file that do not depend on the system: handing the handles from one
 * object to another, closing them at the end of its life, and wording a refusal.
 */
#include "platform/OutputFile.h"

#include <utility>

namespace tolvan::platform {

OutputFile::~OutputFile() { close(); }

// The source is left with kNoHandle and m_created false, so its destructor closes nothing and its
// discard() removes nothing.
OutputFile::OutputFile(OutputFile &&other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)), m_folder(std::exchange(other.m_folder, kNoHandle)),
      m_name(std::move(other.m_name)), m_created(std::exchange(other.m_created, false)), m_reason(std::move(other.m_reason))
{
}

OutputFile &OutputFile::operator=(OutputFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, kNoHandle);
        m_folder = std::exchange(other.m_folder, kNoHandle);
        m_name = std::move(other.m_name);
        m_created = std::exchange(other.m_created, false);
        m_reason = std::move(other.m_reason);
    }
    return *this;
}

QString OutputFile::reasonFor(Refusal refusal)
{
    switch (refusal) {
    case Refusal::Link:
        return QStringLiteral("c'est un lien symbolique");
    case Refusal::Folder:
        return QStringLiteral("c'est un dossier");
    case Refusal::NotRegular:
        return QStringLiteral("ce n'est pas un fichier ordinaire (tube, périphérique ou socket)");
    case Refusal::SecondName:
        return QStringLiteral("ce fichier a un autre nom (lien physique)");
    }
    // Reached only by a value outside the enum; open() takes an empty reason for success, so a new
    // Refusal needs its own text above.
    return {};
}

} // namespace tolvan::platform
