#include "ssh/StatsCollector.h"

#include "model/Numbers.h"
#include "ssh/CommandErrorText.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <utility>

namespace {

// Three parts: CPU and memory; the disk section (which exports LC_ALL=C for
// the rest of the script); uptime, load and Docker.
const char* const scriptHead =
    R"SCRIPT(echo '===CPU==='; { head -1 /proc/stat; sleep 0.5; head -1 /proc/stat; } 2>/dev/null   | awk '{u=$2+$4; t=$2+$4+$5; if(NR==1){su=u;st=t} else {printf "%.1f\n", (u-su)*100/(t-st)}}'; nproc 2>/dev/null; echo '===MEM==='; awk '/MemTotal/{t=$2} /MemAvailable/{a=$2} END{u=t-a; printf "%d %d %d %.1f", t/1024, u/1024, a/1024, u*100/t}' /proc/meminfo 2>/dev/null; echo ''; echo '===DISK==='; )SCRIPT";

const char* const scriptDisks =
    R"SCRIPT(export LC_ALL=C
DF_OUT=$(df -k --output=source,target,size,used,avail -x tmpfs -x devtmpfs -x overlay -x squashfs -x vfat 2>/dev/null | tail -n +2 | awk '$2=="/boot/efi"{next} {printf "%s %s %.9fG %.9fG %.9fG %.6f%%\n", $1, $2, $3/1048576, $4/1048576, $5/1048576, ($3>0 ? $4*100/$3 : 0)}');
[ -n "$DF_OUT" ] || DF_OUT=$(df -P -k 2>/dev/null | tail -n +2 | awk '$1=="tmpfs"||$1=="devtmpfs"||$1=="overlay"||$1=="shm"||index($1,"/dev/loop")==1||$6=="/boot/efi"{next} {printf "%s %s %.9fG %.9fG %.9fG %.6f%%\n", $1, $6, $2/1048576, $3/1048576, $4/1048576, ($2>0 ? $3*100/$2 : 0)}');
printf '%s\n' "$DF_OUT")SCRIPT";

const char* const scriptTail =
    R"SCRIPT(; echo '===UPTIME==='; uptime -p 2>/dev/null || uptime; echo '===LOAD==='; awk '{print $1, $2, $3}' /proc/loadavg 2>/dev/null; echo '===DOCKER==='; if command -v docker >/dev/null 2>&1; then   docker ps -a --format '{{.ID}}|{{.Names}}|{{.Image}}|{{.Status}}|{{.State}}' 2>/dev/null;   echo '---STATS---';   docker stats --no-stream --no-trunc --format '{{.Name}}|{{.CPUPerc}}|{{.MemUsage}}' 2>/dev/null;   echo '---VOLUMES---';   docker volume ls --format '{{.Name}}|{{.Driver}}|{{.Mountpoint}}' 2>/dev/null; fi; echo '===END===')SCRIPT";

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmedHorizontal(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Servers print "nan", "-nan" or "inf" for impossible figures; those read as
// unreadable like any other garbage.
std::optional<double> readNumber(const QString& text)
{
    return numbers::parseDouble(QStringView(text));
}

double numberOrZero(const QString& text)
{
    return readNumber(text).value_or(0);
}

// An optional sign and one or more ASCII digits, within 64 bits.
std::optional<qint64> readInteger(const QString& text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')))
        start = 1;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    return numbers::parseInteger(QStringView(text));
}

QString without(QString text, QChar removed)
{
    text.remove(removed);
    return text;
}

CPUStats parseCpu(const QStringList& section)
{
    QStringList lines;
    for (const QString& line : section)
        if (!line.isEmpty())
            lines.append(line);
    CPUStats cpu;
    cpu.coreCount = 1;
    if (lines.isEmpty())
        return cpu;
    // The usage line is missing when awk failed; a lone whole number is then
    // nproc's core count, not a usage figure.
    if (lines.size() == 1) {
        if (const auto cores = readInteger(lines[0]))
            cpu.coreCount = *cores;
        else
            cpu.usagePercent = numberOrZero(lines[0]);
        return cpu;
    }
    cpu.usagePercent = numberOrZero(lines[0]);
    cpu.coreCount = readInteger(lines[1]).value_or(1);
    return cpu;
}

MemoryStats parseMemory(const QStringList& section)
{
    const QStringList pieces = trimmedHorizontal(section.join(QString())).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    MemoryStats memory;
    if (pieces.size() < 4)
        return memory;
    memory.totalMB = numberOrZero(pieces[0]);
    memory.usedMB = numberOrZero(pieces[1]);
    memory.availableMB = numberOrZero(pieces[2]);
    memory.usagePercent = numberOrZero(pieces[3]);
    return memory;
}

// One disk per mount point: df may list a mount point twice (stacked mounts),
// and mount points with blanks collapse to their first word. The last line
// wins, as in the metric keys: a later mount hides the earlier one at its
// path, so df's last line is the file system visible there.
QList<DiskStats> parseDisks(const QStringList& section)
{
    QList<DiskStats> all;
    QHash<QString, qsizetype> lastLine;
    for (const QString& line : section) {
        if (std::optional<DiskStats> disk = StatsCollector::parseDiskLine(line)) {
            lastLine.insert(disk->mountPoint, all.size());
            all.append(std::move(*disk));
        }
    }
    QList<DiskStats> disks;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (lastLine.value(all[i].mountPoint) == i)
            disks.append(std::move(all[i]));
    return disks;
}

QList<double> parseLoad(const QStringList& section)
{
    QList<double> load;
    for (const QString& piece : section.join(QString()).split(QLatin1Char(' ')))
        if (const auto value = readNumber(piece))
            load.append(*value);
    return load;
}

QStringList nonEmptyLines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool isOverCustomLimit(const QString& text)
{
    // Three bytes at most per UTF-16 unit: most texts need no conversion.
    return text.size() * 3 > StatsCollector::customOutputLimit
        && text.toUtf8().size() > StatsCollector::customOutputLimit;
}

QString customErrorDescription(const std::exception& error)
{
    const auto* ssh = dynamic_cast<const SSHError*>(&error);
    if (ssh && ssh->kind() == SSHError::Kind::commandFailed && isOverCustomLimit(ssh->stderrText()))
        return SSHError::outputTooLarge(SSHError::Stream::standardError, StatsCollector::customOutputLimit).errorDescription();
    return commandErrorDescription(error);
}

} // namespace

StatsCollector::StatsCollector()
    : StatsCollector([](QString command, Server server) {
        // Default time-out and stored passwords, over the shared connection.
        return SSHService::shared().execute(std::move(command), std::move(server));
    })
{
}

StatsCollector::StatsCollector(CommandRunner runner)
    : m_runner(std::move(runner))
{
}

const QString& StatsCollector::collectionScript()
{
    static const QString script = QString::fromUtf8(scriptHead) + QString::fromUtf8(scriptDisks)
        + QString::fromUtf8(scriptTail);
    return script;
}

QCoro::Task<StatsCollector::BatchedResult> StatsCollector::collect(Server server)
{
    const CommandRunner runner = m_runner;
    std::optional<QString> output;
    // A failed run is a failed poll; the caller sees the empty result.
    BatchedResult failed;
    try {
        output = co_await runner(collectionScript(), std::move(server));
    } catch (const std::exception& error) {
        failed.failure = commandErrorDescription(error);
    } catch (...) {
        failed.failure = QStringLiteral("Unknown error");
    }
    co_return output ? parseBatchedOutput(*output) : failed;
}

QCoro::Task<QList<CustomCommandResult>> StatsCollector::runCustomCommands(Server server)
{
    const CommandRunner runner = m_runner;
    QList<CustomCommandResult> results;
    for (const CustomCommand& command : server.customCommands) {
        try {
            const QString output = co_await runner(command.command, server);
            if (isOverCustomLimit(output))
                throw SSHError::outputTooLarge(SSHError::Stream::standardOutput, customOutputLimit);
            results.append(customResult(command, output));
        } catch (const std::exception& error) {
            results.append(customErrorResult(command, customErrorDescription(error)));
        } catch (...) {
            results.append(customErrorResult(command, QStringLiteral("Unknown error")));
        }
    }
    co_return results;
}

StatsCollector::BatchedResult StatsCollector::parseBatchedOutput(const QString& output)
{
    QHash<QString, QStringList> sections;
    QStringList* current = nullptr;
    const QLatin1String marker("===");
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(marker) && line.endsWith(marker)) {
            current = &sections[line];
            current->clear();
        } else if (current) {
            current->append(line);
        }
    }

    BatchedResult result;
    const auto section = [&](const char* name) -> const QStringList* {
        const auto found = sections.constFind(QString::fromLatin1(name));
        return found == sections.constEnd() ? nullptr : &found.value();
    };
    if (const QStringList* lines = section("===CPU==="))
        result.cpu = parseCpu(*lines);
    if (const QStringList* lines = section("===MEM==="))
        result.memory = parseMemory(*lines);
    if (const QStringList* lines = section("===DISK==="))
        result.disk = parseDisks(*lines);
    if (const QStringList* lines = section("===UPTIME===")) {
        const QString uptime = lines->join(QLatin1Char(' ')).trimmed();
        if (!uptime.isEmpty())
            result.uptime = uptime;
    }
    if (const QStringList* lines = section("===LOAD==="))
        result.loadAverage = parseLoad(*lines);
    if (const QStringList* lines = section("===DOCKER==="))
        result.docker = parseDockerSection(*lines);
    return result;
}

std::optional<DiskStats> StatsCollector::parseDiskLine(const QString& line)
{
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 6)
        return std::nullopt;
    DiskStats disk;
    disk.filesystem = pieces[0];
    disk.mountPoint = pieces[1];
    disk.totalGB = numberOrZero(without(pieces[2], QLatin1Char('G')));
    disk.usedGB = numberOrZero(without(pieces[3], QLatin1Char('G')));
    disk.availableGB = numberOrZero(without(pieces[4], QLatin1Char('G')));
    disk.usagePercent = numberOrZero(without(pieces[5], QLatin1Char('%')));
    return disk;
}

DockerStats StatsCollector::parseDockerSection(const QStringList& lines)
{
    const QString text = lines.join(QLatin1Char('\n'));
    const QStringList parts = text.split(QStringLiteral("---STATS---"));
    const QStringList containerLines = nonEmptyLines(parts[0]);
    QStringList statsLines;
    QStringList volumeLines;
    if (parts.size() > 1) {
        const QStringList statsParts = parts[1].split(QStringLiteral("---VOLUMES---"));
        statsLines = nonEmptyLines(statsParts[0]);
        if (statsParts.size() > 1)
            volumeLines = nonEmptyLines(statsParts[1]);
    }

    struct Usage {
        double cpuPercent = 0;
        double memoryMB = 0;
    };
    QHash<QString, Usage> usageByName;
    for (const QString& line : statsLines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 3)
            continue;
        Usage usage;
        usage.cpuPercent = numberOrZero(without(fields[1], QLatin1Char('%')));
        usage.memoryMB = parseDockerMemory(trimmedHorizontal(fields[2].section(QLatin1Char('/'), 0, 0)));
        usageByName.insert(fields[0], usage);
    }

    DockerStats docker;
    for (const QString& line : containerLines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 5)
            continue;
        DockerContainer container;
        container.id = fields[0];
        container.name = fields[1];
        container.image = fields[2];
        container.status = fields[3];
        container.state = parseContainerState(fields[4]);
        const Usage usage = usageByName.value(container.name);
        container.cpuPercent = usage.cpuPercent;
        container.memoryUsageMB = usage.memoryMB;
        if (container.state == ContainerState::running)
            ++docker.totalRunning;
        else
            ++docker.totalStopped;
        docker.containers.append(std::move(container));
    }

    for (const QString& line : volumeLines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 2)
            continue;
        DockerVolume volume;
        volume.name = fields[0];
        volume.driver = fields[1];
        if (fields.size() > 2)
            volume.mountpoint = fields[2];
        docker.volumes.append(std::move(volume));
    }
    return docker;
}

double StatsCollector::parseDockerMemory(const QString& text)
{
    const QString figure = trimmedHorizontal(text);
    const auto scaled = [&](double factor) {
        const auto value = readNumber(figure.chopped(3));
        return value ? *value * factor : 0.0;
    };
    if (figure.endsWith(QLatin1String("GiB")))
        return scaled(1024);
    if (figure.endsWith(QLatin1String("MiB")))
        return scaled(1);
    if (figure.endsWith(QLatin1String("KiB")))
        return scaled(1.0 / 1024);
    return numberOrZero(figure);
}

CustomCommandResult StatsCollector::customResult(const CustomCommand& command, const QString& output)
{
    CustomCommandResult result;
    result.id = QUuid::createUuid();
    result.commandId = command.id;
    result.label = command.label;
    result.output = output;
    if (command.parseAs == OutputFormat::numeric || command.parseAs == OutputFormat::percentage)
        result.numericValue = readNumber(without(output, QLatin1Char('%')).trimmed());
    if (result.numericValue && command.thresholdValue && command.thresholdOperator) {
        const double value = *result.numericValue;
        const double threshold = *command.thresholdValue;
        switch (*command.thresholdOperator) {
        case ThresholdOperator::greaterThan: result.isAlert = value > threshold; break;
        case ThresholdOperator::lessThan: result.isAlert = value < threshold; break;
        case ThresholdOperator::equals: result.isAlert = std::fabs(value - threshold) < 0.001; break;
        }
    }
    return result;
}

CustomCommandResult StatsCollector::customErrorResult(const CustomCommand& command, const QString& errorDescription)
{
    CustomCommandResult result;
    result.id = QUuid::createUuid();
    result.commandId = command.id;
    result.label = command.label;
    result.output = QStringLiteral("Error: ") + errorDescription;
    result.isAlert = true;
    return result;
}
