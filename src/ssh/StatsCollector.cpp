/*
 * Polls a monitored server's health by running one long shell script on it and cutting the printed
 * text into CPU, memory, disk, uptime, load and Docker figures. The script frames each topic with
 * "===NAME===" lines, and the parser relies on those markers and on the field order the script
 * prints, so the two must change together. Commands go through a replaceable runner; by default
 * that is the shared SSH service. Parsed figures are bounded and long lists cut, and what was cut
 * is remembered per server between polls so that it is logged only when it changes. The user's own
 * commands run separately, one after another, each giving a result or an error entry.
 */
#include "ssh/StatsCollector.h"

#include "model/BoundedText.h"
#include "model/Numbers.h"
#include "model/PlausibleFigures.h"
#include "model/TerminalText.h"
#include "ssh/CommandErrorText.h"
#include "ssh/SSHError.h"
#include "ssh/SSHService.h"

#include <QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Three parts: CPU and memory; the disk section (which exports LC_ALL=C for
// the rest of the script); uptime, load and Docker.
const char* const scriptHead =
    R"SCRIPT(echo '===CPU==='; { head -1 /proc/stat; sleep 0.5; head -1 /proc/stat; } 2>/dev/null   | awk '{u=$2+$4; t=$2+$4+$5; if(NR==1){su=u;st=t} else {printf "%.1f\n", (u-su)*100/(t-st)}}'; nproc 2>/dev/null; echo '===MEM==='; awk '/MemTotal/{t=$2} /MemAvailable/{a=$2} END{u=t-a; printf "%d %d %d %.1f", t/1024, u/1024, a/1024, u*100/t}' /proc/meminfo 2>/dev/null; echo ''; echo '===DISK==='; )SCRIPT";

// Prints six fields per file system in the order parseDiskLine reads them. df counts in KiB, so
// dividing by 1048576 gives GiB: 52428800 becomes "50.000000000G". The percentage is used divided
// by size, not df's own column. The output is held in a variable so that the plain POSIX form runs
// only where the first df printed nothing, for instance because it does not know --output.
const char* const scriptDisks =
    R"SCRIPT(export LC_ALL=C
DF_OUT=$(df -k --output=source,target,size,used,avail -x tmpfs -x devtmpfs -x overlay -x squashfs -x vfat 2>/dev/null | tail -n +2 | awk '$2=="/boot/efi"{next} {printf "%s %s %.9fG %.9fG %.9fG %.6f%%\n", $1, $2, $3/1048576, $4/1048576, $5/1048576, ($3>0 ? $4*100/$3 : 0)}');
[ -n "$DF_OUT" ] || DF_OUT=$(df -P -k 2>/dev/null | tail -n +2 | awk '$1=="tmpfs"||$1=="devtmpfs"||$1=="overlay"||$1=="shm"||index($1,"/dev/loop")==1||$6=="/boot/efi"{next} {printf "%s %s %.9fG %.9fG %.9fG %.6f%%\n", $1, $6, $2/1048576, $3/1048576, $4/1048576, ($2>0 ? $3*100/$2 : 0)}');
printf '%s\n' "$DF_OUT")SCRIPT";

// Starts with ";" because it is appended directly to the printf that ends the disk part. Without a
// docker command the Docker section stays empty. The closing marker opens a section nobody reads,
// which keeps anything printed after it out of the Docker lines.
const char* const scriptTail =
    R"SCRIPT(; echo '===UPTIME==='; uptime -p 2>/dev/null || uptime; echo '===LOAD==='; awk '{print $1, $2, $3}' /proc/loadavg 2>/dev/null; echo '===DOCKER==='; if command -v docker >/dev/null 2>&1; then   docker ps -a --format '{{.ID}}|{{.Names}}|{{.Image}}|{{.Status}}|{{.State}}' 2>/dev/null;   echo '---STATS---';   docker stats --no-stream --no-trunc --format '{{.Name}}|{{.CPUPerc}}|{{.MemUsage}}' 2>/dev/null;   echo '---VOLUMES---';   docker volume ls --format '{{.Name}}|{{.Driver}}|{{.Mountpoint}}' 2>/dev/null; fi; echo '===END===')SCRIPT";

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Text of blanks alone comes out empty: the first loop then stops at the end and the second has
// nothing left to do. Line breaks are kept, unlike with QString::trimmed.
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
    // Catches both an empty text and a lone sign, since neither has a digit after the start.
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    return numbers::parseInteger(QStringView(text));
}

// Takes its text by value, so the caller's field stays as it was; every occurrence of the
// character goes, not just a trailing one.
QString without(QString text, QChar removed)
{
    text.remove(removed);
    return text;
}

// Expects the usage line first and nproc's count second: "12.5" and "8" give 12.5 percent on 8
// cores. Blank lines are dropped first, because the lines are told apart by position.
CPUStats parseCpu(const QStringList& section)
{
    QStringList lines;
    for (const QString& line : section)
        if (!line.isEmpty())
            lines.append(line);
    CPUStats cpu;
    // One core is assumed where the server gave no count.
    cpu.coreCount = 1;
    if (lines.isEmpty())
        return cpu;
    // The usage line is missing when awk failed; a lone whole number is then
    // nproc's core count, not a usage figure.
    if (lines.size() == 1) {
        // The script prints usage with one decimal, so "8" alone reads as 8 cores, while "12.5"
        // alone fails as an integer because of its point and becomes the usage, with the core
        // count left at 1.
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

CPUStats plausibleCpu(CPUStats cpu)
{
    cpu.usagePercent = plausible::percent(cpu.usagePercent);
    cpu.coreCount = plausible::cores(cpu.coreCount);
    return cpu;
}

// Reads total, used and available memory in MiB and the used percentage, from one line such as
// "7821 3050 4771 39.0". With fewer than four pieces nothing is taken over, so a partial line
// never yields half-filled figures.
MemoryStats parseMemory(const QStringList& section)
{
    const QStringList pieces = trimmedHorizontal(section.join(QString())).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    MemoryStats memory;
    if (pieces.size() < 4)
        return memory;
    memory.totalMB = plausible::amount(numberOrZero(pieces[0]));
    memory.usedMB = plausible::amount(numberOrZero(pieces[1]));
    memory.availableMB = plausible::amount(numberOrZero(pieces[2]));
    memory.usagePercent = plausible::percent(numberOrZero(pieces[3]));
    // Needs the amounts to be set already, as it compares them with each other.
    plausible::withinTotal(memory);
    return memory;
}

// One disk per mount point: df may list a mount point twice (stacked mounts),
// mount points with blanks collapse to their first word, and long ones that
// only differ past their bound are cut to the same text. The last line
// wins, as in the metric keys: a later mount hides the earlier one at its
// path, so df's last line is the file system visible there. The first
// maxDisks mount points are kept.
QList<DiskStats> parseDisks(const QStringList& section, StatsCollector::Excess& excess)
{
    QList<DiskStats> all;
    for (const QString& line : section) {
        if (std::optional<DiskStats> disk = StatsCollector::parseDiskLine(line))
            all.append(std::move(*disk));
    }
    // Filled in by keptDisks with the number of mount points before the cut. It is passed on only
    // when above the limit, so a zero in excess.disks means that nothing was dropped.
    qsizetype mountPoints = 0;
    QList<DiskStats> disks = sample_limits::keptDisks(std::move(all), mountPoints);
    if (mountPoints > StatsCollector::maxDisks)
        excess.disks = mountPoints;
    return disks;
}

// Pieces that do not read as numbers are left out rather than stored as zero, so the list may hold
// fewer than three values.
QList<double> parseLoad(const QStringList& section)
{
    QList<double> load;
    for (const QString& piece : section.join(QString()).split(QLatin1Char(' ')))
        if (const auto value = readNumber(piece))
            load.append(plausible::load(*value));
    return load;
}

QStringList nonEmptyLines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The limit is in UTF-8 bytes while size() counts UTF-16 units: "é" is one unit but two bytes. A
// text of exactly the limit still passes.
bool isOverCustomLimit(const QString& text)
{
    // Three bytes at most per UTF-16 unit: most texts need no conversion.
    return text.size() * 3 > StatsCollector::customOutputLimit
        && text.toUtf8().size() > StatsCollector::customOutputLimit;
}

// A failed command can carry a very long error text of its own. Past the custom limit it is
// replaced by the "too large" description, so that it does not end up in the result.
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

// The parts are joined with nothing between them, so each brings its own separators. The text is
// built on the first call and lives until the program ends, which is why a reference can be
// returned.
const QString& StatsCollector::collectionScript()
{
    static const QString script = QString::fromUtf8(scriptHead) + QString::fromUtf8(scriptDisks)
        + QString::fromUtf8(scriptTail);
    return script;
}

QCoro::Task<StatsCollector::BatchedResult> StatsCollector::collect(Server server)
{
    // Both members are copied before the first suspension, so the code after a co_await does not
    // reach them through the collector. The shared pointer also keeps the map of reported kinds
    // alive for the length of the run.
    const CommandRunner runner = m_runner;
    const std::shared_ptr<ExcessKinds> reported = m_reportedExcess;
    std::optional<QString> output;
    // A failed run is a failed poll; the caller sees the empty result.
    BatchedResult failed;
    try {
        output = co_await runner(collectionScript(), server);
    } catch (const std::exception& error) {
        failed.failure = commandErrorDescription(error);
        // The cast gives null for an error of another type, and the three host key flags are then
        // false.
        const auto* ssh = dynamic_cast<const SSHError*>(&error);
        failed.hostKeyRejected = ssh && ssh->hostKeyRejected();
        failed.hostKeyRevoked = ssh && ssh->hostKeyRevoked();
        failed.hostKeyUncertified = ssh && ssh->hostKeyUncertified();
    } catch (...) {
        failed.failure = QStringLiteral("Unknown error");
    }
    // Only a run that threw leaves this unset. A run that succeeded with empty output goes on to
    // the parser and gives a result with default figures.
    if (!output)
        co_return failed;
    BatchedResult result;
    // Long output is parsed on a worker thread so that the calling thread stays free. The text is
    // moved into the task, so it must not be read here afterwards.
    if (output->size() > parseOnWorkerCharacters) {
        // Named: GCC 12 destroys a lambda temporary of a co_await expression twice.
        QFuture<BatchedResult> parsing = QtConcurrent::run([text = std::move(*output)] { return parseBatchedOutput(text); });
        result = co_await parsing;
    } else {
        result = parseBatchedOutput(*output);
    }

    // Once per change, not on every poll of a server that stays over.
    const Excess& excess = result.excess;
    // One bit per kind of excess: too many disks and too many volumes give 1 + 4 = 5. The counts
    // are not part of it, so a server going from 300 to 310 listed containers, both over the
    // limit, prints nothing new.
    const int kinds = (excess.disks > 0 ? 1 : 0) | (excess.containers > 0 ? 2 : 0) | (excess.volumes > 0 ? 4 : 0)
        | (excess.overBytes ? 8 : 0);
    if (kinds != reported->value(server.id, 0)) {
        // Forgetting the server once it is back within the limits lets a later excess be printed
        // again.
        if (kinds == 0) {
            reported->remove(server.id);
        } else {
            reported->insert(server.id, kinds);
            terminal::printLine(stdout, excessLine(server, result));
        }
    }
    co_return result;
}

// The kept numbers are the sizes of the final lists, so they reflect the byte limit as well as the
// count limits. A kind whose listed count is zero was not cut and is left out of the line.
QString StatsCollector::excessLine(const Server& server, const BatchedResult& result)
{
    const Excess& excess = result.excess;
    QStringList kept;
    const auto add = [&kept](qsizetype listed, qsizetype keeps, const char* what) {
        if (listed > 0)
            kept.append(QStringLiteral("%1 of %2 %3").arg(keeps).arg(listed).arg(QLatin1String(what)));
    };
    add(excess.disks, result.disk.size(), "mounts");
    add(excess.containers, result.docker.containers.size(), "containers (running ones first)");
    add(excess.volumes, result.docker.volumes.size(), "volumes");
    QString line = QStringLiteral("Stats of ") + server.name
        + QStringLiteral(": the server listed more than a sample keeps; kept ") + kept.join(QStringLiteral(", "));
    if (excess.overBytes)
        line += QStringLiteral(", the most that fit in %1 KiB").arg(maxSampleBytes / 1024);
    return line;
}

// Gives one result per command, in the order of the server's list. Each command is awaited before
// the next starts, and a failure becomes an error entry without stopping the rest. The loop may
// hold references across co_await because the server is a by-value parameter living in the
// coroutine's frame.
QCoro::Task<QList<CustomCommandResult>> StatsCollector::runCustomCommands(Server server)
{
    const CommandRunner runner = m_runner;
    QList<CustomCommandResult> results;
    for (const CustomCommand& command : server.customCommands) {
        try {
            const QString output = co_await runner(command.command, server);
            // Thrown inside the try block on purpose: the handler below turns it into an error
            // entry like any failed run.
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

// Lines before the first marker, such as a login greeting, belong to no section and are dropped. A
// marker must fill its whole line, which is why the script prints an empty echo after the memory
// figures: awk ends them without a line break, and "39.0===DISK===" would not be recognised.
StatsCollector::BatchedResult StatsCollector::parseBatchedOutput(const QString& output)
{
    QHash<QString, QStringList> sections;
    QStringList* current = nullptr;
    const QLatin1String marker("===");
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(marker) && line.endsWith(marker)) {
            // Adding a key may move the hash's values, so the pointer is taken anew at each marker
            // and an older one is never used again. Clearing makes the last section win where a
            // marker appears twice.
            current = &sections[line];
            current->clear();
        } else if (current) {
            current->append(line);
        }
    }

    BatchedResult result;
    // Returns null where the marker never came, and that part of the result keeps its defaults.
    // The pointer stays valid because the hash is no longer changed from here on.
    const auto section = [&](const char* name) -> const QStringList* {
        const auto found = sections.constFind(QString::fromLatin1(name));
        return found == sections.constEnd() ? nullptr : &found.value();
    };
    // Comes before the Docker section, which needs the core count found here.
    if (const QStringList* lines = section("===CPU==="))
        result.cpu = plausibleCpu(parseCpu(*lines));
    if (const QStringList* lines = section("===MEM==="))
        result.memory = parseMemory(*lines);
    if (const QStringList* lines = section("===DISK==="))
        result.disk = parseDisks(*lines, result.excess);
    if (const QStringList* lines = section("===UPTIME===")) {
        const QString uptime = boundedText(lines->join(QLatin1Char(' ')).trimmed(), text_bounds::nameLength);
        if (!uptime.isEmpty())
            result.uptime = uptime;
    }
    if (const QStringList* lines = section("===LOAD==="))
        result.loadAverage = parseLoad(*lines);
    if (const QStringList* lines = section("===DOCKER===")) {
        result.docker = parseDockerSection(*lines, result.excess);
        // parseDockerSection does not know the server's cores and could only bound the usage by
        // the largest count accepted; here it is bounded again by the real one.
        if (result.cpu.coreCount > 0)
            for (DockerContainer& container : result.docker.containers)
                container.cpuPercent = plausible::containerCpu(container.cpuPercent, result.cpu.coreCount);
    }
    // Weighs the three lists together, so it has to come after all of them are filled.
    sample_limits::keepWithinBytes(result.disk, result.docker.containers, result.docker.volumes, result.excess);
    return result;
}

// Reads "/dev/sda1 / 50.0G 20.0G 30.0G 40.0%" as 50, 20 and 30 GB at 40 percent. Fewer than six
// pieces reject the line, but an unreadable figure in a complete line only becomes zero.
std::optional<DiskStats> StatsCollector::parseDiskLine(const QString& line)
{
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 6)
        return std::nullopt;
    DiskStats disk;
    disk.filesystem = boundedText(pieces[0], text_bounds::pathLength);
    disk.mountPoint = boundedText(pieces[1], text_bounds::pathLength);
    disk.totalGB = plausible::amount(numberOrZero(without(pieces[2], QLatin1Char('G'))));
    disk.usedGB = plausible::amount(numberOrZero(without(pieces[3], QLatin1Char('G'))));
    disk.availableGB = plausible::amount(numberOrZero(without(pieces[4], QLatin1Char('G'))));
    disk.usagePercent = plausible::percent(numberOrZero(without(pieces[5], QLatin1Char('%'))));
    return disk;
}

DockerStats StatsCollector::parseDockerSection(const QStringList& lines)
{
    Excess excess;
    return parseDockerSection(lines, excess);
}

DockerStats StatsCollector::parseDockerSection(const QStringList& lines, Excess& excess)
{
    const QString text = lines.join(QLatin1Char('\n'));
    // A split gives at least one part even for empty text, so the first can be read without a
    // check. Volumes are looked for only after the stats marker, matching the order the script
    // prints.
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

    // The counts cover every container listed; the list keeps at most
    // maxContainers of them, running ones first (they carry the figures and
    // the deployments), in the order of the output.
    DockerStats docker;
    QList<std::pair<QStringList, ContainerState>> listed;
    for (const QString& line : containerLines) {
        QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 5)
            continue;
        // Parsed before the cut, because both the counts and the choice of containers to keep
        // depend on it. Any state other than running counts as stopped.
        const ContainerState state = parseContainerState(fields[4]);
        if (state == ContainerState::running)
            ++docker.totalRunning;
        else
            ++docker.totalStopped;
        listed.append({ std::move(fields), state });
    }
    // Must be noted before the list is cut, since its size is the full count only until then.
    if (listed.size() > maxContainers)
        excess.containers = listed.size();
    listed = sample_limits::keptContainers(
        std::move(listed), [](const auto& entry) { return entry.second == ContainerState::running; });

    struct Usage {
        double cpuPercent = 0;
        double memoryMB = 0;
    };
    // Stopped containers have no stats line: 0 and 0.
    QHash<QString, Usage> usageByName;
    for (const auto& [fields, state] : std::as_const(listed)) {
        DockerContainer container;
        container.id = boundedText(fields[0], text_bounds::idLength);
        container.name = boundedText(fields[1], text_bounds::nameLength);
        container.image = boundedText(fields[2], text_bounds::imageLength);
        container.status = boundedText(fields[3], text_bounds::nameLength);
        container.state = state;
        // The zero entry also marks the name as wanted: stats lines for names not in this table
        // are skipped. Containers whose names are cut to the same text share one entry and so get
        // the same figures.
        usageByName.insert(container.name, Usage());
        docker.containers.append(std::move(container));
    }

    // Only the kept containers' stats are read, by their names cut as the
    // containers' are; a later line for the same name replaces an earlier one.
    for (const QString& line : statsLines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 3)
            continue;
        const auto usage = usageByName.find(boundedText(fields[0], text_bounds::nameLength));
        if (usage == usageByName.end())
            continue;
        usage->cpuPercent = plausible::containerCpu(numberOrZero(without(fields[1], QLatin1Char('%'))), plausible::maxCores);
        // Docker prints usage and limit together: of "1.5GiB / 7.6GiB" only the part before the
        // slash is read, giving 1536.
        usage->memoryMB = parseDockerMemory(trimmedHorizontal(fields[2].section(QLatin1Char('/'), 0, 0)));
    }
    // A separate pass once all stats lines are read, so that the last line for a name decides.
    for (DockerContainer& container : docker.containers) {
        const Usage usage = usageByName.value(container.name);
        container.cpuPercent = usage.cpuPercent;
        container.memoryUsageMB = usage.memoryMB;
    }

    qsizetype volumesListed = 0;
    for (const QString& line : volumeLines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() < 2)
            continue;
        // Counts first and then compares, so lines past the limit still add to the total reported
        // below without being stored.
        if (++volumesListed > maxVolumes)
            continue;
        DockerVolume volume;
        volume.name = boundedText(fields[0], text_bounds::nameLength);
        volume.driver = boundedText(fields[1], text_bounds::nameLength);
        if (fields.size() > 2)
            volume.mountpoint = boundedText(fields[2], text_bounds::pathLength);
        docker.volumes.append(std::move(volume));
    }
    if (volumesListed > maxVolumes)
        excess.volumes = volumesListed;
    return docker;
}

// Returns MiB, and zero for whatever does not fit the form: "512KiB" gives 512 * 1024 / 1048576 =
// 0.5, and "1.5 GiB" gives 1536.
double StatsCollector::parseDockerMemory(const QString& text)
{
    // Docker prints binary units ("1.5GiB"); Docker-compatible tools may
    // print decimal ones ("1.5GB", "100kB") and a blank before the unit. The
    // collector's memory_bytes reads the same forms with the same table: a
    // figure of digits with an optional fraction, optional blanks, then a
    // unit of this table or none (MB).
    struct Unit {
        QLatin1String name;
        double megabytes;
    };
    static constexpr double mebibyte = 1024.0 * 1024;
    static const Unit units[] = {
        { QLatin1String(""), 1 },
        { QLatin1String("B"), 1 / mebibyte },
        { QLatin1String("KiB"), 1024 / mebibyte },
        { QLatin1String("MiB"), 1 },
        { QLatin1String("GiB"), 1024 },
        { QLatin1String("TiB"), 1024 * 1024 },
        { QLatin1String("PiB"), 1024 * mebibyte },
        { QLatin1String("kB"), 1e3 / mebibyte },
        { QLatin1String("KB"), 1e3 / mebibyte },
        { QLatin1String("MB"), 1e6 / mebibyte },
        { QLatin1String("GB"), 1e9 / mebibyte },
        { QLatin1String("TB"), 1e12 / mebibyte },
        { QLatin1String("PB"), 1e15 / mebibyte },
    };
    const QString figure = trimmedHorizontal(text);
    // Returns the index after the run of digits, or the start itself where there is none; the two
    // checks below rely on that to spot a missing digit.
    const auto digitsFrom = [&](qsizetype at) {
        while (at < figure.size() && figure[at] >= QLatin1Char('0') && figure[at] <= QLatin1Char('9'))
            ++at;
        return at;
    };
    qsizetype end = digitsFrom(0);
    // Also rejects a sign or a leading point, as in "-1MiB" or ".5GiB".
    if (end == 0)
        return 0.0;
    if (end < figure.size() && figure[end] == QLatin1Char('.')) {
        // A point needs a digit behind it, so "1.GiB" counts as unreadable.
        const qsizetype fraction = digitsFrom(end + 1);
        if (fraction == end + 1)
            return 0.0;
        end = fraction;
    }
    // All that follows the figure must equal a table name, upper and lower case included:
    // "1.5GiBx" or "1.5gib" matches none and falls through to zero.
    const QString unit = trimmedHorizontal(figure.mid(end));
    for (const Unit& known : units) {
        if (unit != known.name)
            continue;
        const double value = numberOrZero(figure.left(end));
        // Checked before scaling: a huge figure would scale to infinity.
        return value > 0 && value <= plausible::maxAmount / known.megabytes ? value * known.megabytes : 0.0;
    }
    return 0.0;
}

// Only numeric and percentage commands get a value: "85.5%" with a line break reads as 85.5, and
// with "greater than 80" raises the alert. Output that is not a number leaves the value unset and
// so never alerts here.
CustomCommandResult StatsCollector::customResult(const CustomCommand& command, const QString& output)
{
    CustomCommandResult result;
    // New for every result; commandId is what ties results of successive runs to their command.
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
        // A tolerance instead of exact equality, as decimal figures are rarely exact in binary:
        // 5.0004 equals 5, while 5.002 does not.
        case ThresholdOperator::equals: result.isAlert = std::fabs(value - threshold) < 0.001; break;
        }
    }
    return result;
}

// A command that could not run always alerts, whatever its threshold, and carries no numeric
// value.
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
