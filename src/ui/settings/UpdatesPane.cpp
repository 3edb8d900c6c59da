/*
 * Fills the pane with one of two items: the update form when an updater is given, or a wrapped
 * notice when the pointer is null. Exactly one of m_body and m_unavailable is therefore set, and
 * callers must expect null from the other's accessor.
 */
#include "ui/settings/UpdatesPane.h"

#include "ui/settings/UpdatesPaneBody.h"

UpdatesPane::UpdatesPane(Updater* updater, QWidget* parent)
    : SettingsPane(QStringLiteral("arrow.down.circle.fill"), QStringLiteral("Updates"),
          QStringLiteral("Keep Tarnel up to date over the air."), parent)
{
    setObjectName(QStringLiteral("updatesPane"));
    if (updater) {
        m_body = new UpdatesPaneBody(*updater);
        addFormItem(m_body);
    } else {
        auto* unavailable = new ThemedLabel(
            QStringLiteral("This copy of Tarnel has no update feed: install newer versions the way you installed this one."),
            ThemeColor::secondaryLabel, TextStyle::body);
        unavailable->setObjectName(QStringLiteral("updateControllerUnavailable"));
        unavailable->setWordWrap(true);
        m_unavailable = unavailable;
        addFormItem(m_unavailable);
    }
    finish();
}
