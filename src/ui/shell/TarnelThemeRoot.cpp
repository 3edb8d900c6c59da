/*
 * Keeps one application-wide look in step with two inputs, the model's appearance setting and the
 * desktop's light or dark preference. Changes of either lead to follow(), which resolves both to a
 * look and, when it differs from the one applied, swaps the theme, sets the palette and emits
 * themeChanged(). The static readers go through a guarded pointer to the latest root and fall back
 * when there is none. Reduce Motion runs beside this and has its own signal.
 */
#include "ui/shell/TarnelThemeRoot.h"

#include "app/AppViewModel.h"
#include "ui/shell/TarnelStyle.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

namespace {

const QString reduceMotionKey = QStringLiteral("Appearance/reduceMotion");

QPointer<TarnelThemeRoot>& currentRoot()
{
    static QPointer<TarnelThemeRoot> root;
    return root;
}

bool paletteIsDark(const QPalette& palette)
{
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
}

} // namespace

TarnelThemeRoot::TarnelThemeRoot(AppViewModel& model, SystemColorScheme* systemScheme, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_systemScheme(systemScheme)
    , m_desktopAnimations(new DesktopAnimations(this))
    , m_theme(TarnelTheme::forLook(Look::light))
{
    if (!m_systemScheme) {
        // The palette the application started with is the desktop's, before ours replaces it.
        m_systemScheme = new SystemColorScheme(paletteIsDark(QApplication::palette()), this);
        m_systemScheme->watchPortal(QDBusConnection::sessionBus());
        m_desktopAnimations->watchPortal(QDBusConnection::sessionBus());
    }
    m_reduceMotion = QSettings().value(reduceMotionKey, false).toBool();

    if (!qobject_cast<TarnelStyle*>(QApplication::style()))
        QApplication::setStyle(new TarnelStyle);
    QFont font = QApplication::font();
    font.setPixelSize(textPixelSize(TextStyle::body));
    QApplication::setFont(font);

    currentRoot() = this;
    connect(&m_model, &AppViewModel::settingsChanged, this, &TarnelThemeRoot::follow);
    connect(m_systemScheme, &SystemColorScheme::changed, this, &TarnelThemeRoot::follow);
    connect(m_desktopAnimations, &DesktopAnimations::changed, this,
        [this] { Q_EMIT reduceMotionChanged(reduceMotion()); });
    follow();
}

TarnelThemeRoot::~TarnelThemeRoot()
{
    // A newer root may have registered itself meanwhile; its entry must survive this one's end.
    if (currentRoot() == this)
        currentRoot() = nullptr;
}

const TarnelTheme& TarnelThemeRoot::current()
{
    if (TarnelThemeRoot* root = currentRoot())
        return root->m_theme;
    static const TarnelTheme standard = TarnelTheme::forLook(Look::light);
    return standard;
}

TarnelThemeRoot* TarnelThemeRoot::instance()
{
    return currentRoot();
}

bool TarnelThemeRoot::reduceMotionEnabled()
{
    if (TarnelThemeRoot* root = currentRoot())
        return root->reduceMotion();
    return QSettings().value(reduceMotionKey, false).toBool();
}

void TarnelThemeRoot::setReduceMotion(bool reduce)
{
    QSettings().setValue(reduceMotionKey, reduce);
    // Compares the combined state, not the preference: while the desktop has animations off, both
    // values are true and no signal goes out.
    const bool was = reduceMotion();
    m_reduceMotion = reduce;
    if (reduceMotion() != was)
        Q_EMIT reduceMotionChanged(reduceMotion());
}

void TarnelThemeRoot::follow()
{
    m_appearance = m_model.settings().appearance;
    const Look look = TarnelTheme::lookFor(m_appearance, m_systemScheme->isDark());
    // m_theme already holds the light theme from the constructor, so without m_applied a first
    // look of light would return here and its palette would never be set.
    if (m_applied && look == m_theme.look)
        return;
    m_applied = true;
    // Replaced before the palette, so that widgets handling the palette change already get the new
    // theme from current().
    m_theme = TarnelTheme::forLook(look);
    ++m_applyCount;
    QApplication::setPalette(paletteForLook(look));
    Q_EMIT themeChanged();
}
