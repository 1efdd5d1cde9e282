/*
 * Reads and writes the text warp-mesh format. parseMeshFile reads a type line, a size line,
 * exactly NX*NY node lines of five numbers, and then accepts nothing but blank lines. Any failure
 * returns false with an error that names the line, and the mesh is assigned only once the whole
 * input has passed. readMeshFile wraps it with opening the file, a read-error check and recording
 * the path. formatMeshFile writes the same layout as type 2, which parseMeshFile reads back.
 */
#include "render/mesh_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Splits a line into its words (spaces and tabs between them; a carriage return at the end
// of a line written on Windows is dropped).
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    // For example, "1 2\r" stops before the '\r', so the last word is "2" and not "2\r".
    const std::size_t end = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
    while (i < end) {
        while (i < end && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < end && line[j] != ' ' && line[j] != '\t') ++j;
        // The j > i test means leading, trailing or repeated separators never produce an empty
        // word.
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

enum class NumberProblem { None, NotANumber, NotFinite };

NumberProblem parseNumber(const std::string& word, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    // NotANumber is returned when strtod consumes nothing or stops early, as with "1.5x". Words
    // hold no spaces or tabs, so leading whitespace cannot reach this point.
    if (end == word.c_str() || *end != '\0') return NumberProblem::NotANumber;
    // Stored in single precision: what does not fit there is as useless as infinity.
    if (!std::isfinite(value) || !std::isfinite(float(value)) || errno == ERANGE)
        return NumberProblem::NotFinite;
    return NumberProblem::None;
}

bool parseWhole(const std::string& word, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(word.c_str(), &end, 10);
    // This rejects empty conversions, trailing text such as "2.0", and values strtol reports as
    // out of range.
    return end != word.c_str() && *end == '\0' && errno == 0;
}

std::string lineError(long line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

bool parseMeshFile(std::istream& in, ImportedMesh& mesh, std::string& error)
{
    std::string line;
    long lineNumber = 0;

    // lineNumber is raised before each read, so an error for input that ends early names the line
    // that is missing.
    ++lineNumber;
    if (!std::getline(in, line)) {
        error = lineError(lineNumber, "empty file: the mesh type (2) is missing");
        return false;
    }
    std::vector<std::string> fields = words(line);
    long type = 0;
    // Because words drops spaces and tabs, " 2 " is accepted, and parseWhole also takes "02".
    if (fields.size() != 1 || !parseWhole(fields[0], type) || (type != 1 && type != 2)) {
        error = lineError(lineNumber, "the mesh type must be 1 or 2, found '" + line + "'");
        return false;
    }

    ++lineNumber;
    if (!std::getline(in, line)) {
        error = lineError(lineNumber, "the file ends before the mesh size \"NX NY\"");
        return false;
    }
    fields = words(line);
    long columns = 0, rows = 0;
    if (fields.size() != 2 || !parseWhole(fields[0], columns) || !parseWhole(fields[1], rows)) {
        error = lineError(lineNumber, "expected the mesh size as two whole numbers \"NX NY\", found '" +
                                          line + "'");
        return false;
    }
    // The range is checked on the long values, so the int conversions at the end cannot overflow,
    // and count stays at or below 4096 * 4096 = 16,777,216.
    if (columns < kMeshFileMinNodes || rows < kMeshFileMinNodes || columns > kMeshFileMaxNodes ||
        rows > kMeshFileMaxNodes) {
        error = lineError(lineNumber, "mesh size " + std::to_string(columns) + " x " +
                                          std::to_string(rows) + " is outside 2 x 2 to 4096 x 4096");
        return false;
    }

    const std::size_t count = std::size_t(columns) * std::size_t(rows);
    std::vector<MeshFileNode> nodes;
    // A size claim alone does not get the memory: the nodes have to be there.
    nodes.reserve(std::min<std::size_t>(count, 1u << 16));
    // The names follow the order of values[], so each error names the field that failed.
    static const char* const kNames[5] = {"x", "y", "u", "v", "i"};
    while (nodes.size() < count) {
        ++lineNumber;
        if (!std::getline(in, line)) {
            error = lineError(lineNumber, "the file ends after " + std::to_string(nodes.size()) +
                                              " of " + std::to_string(count) + " nodes");
            return false;
        }
        fields = words(line);
        if (fields.size() != 5) {
            error = lineError(lineNumber, "expected 5 numbers \"x y u v i\", found " +
                                              std::to_string(fields.size()) + " words");
            return false;
        }
        double values[5];
        for (int k = 0; k < 5; ++k) {
            const NumberProblem problem = parseNumber(fields[std::size_t(k)], values[k]);
            if (problem == NumberProblem::NotANumber) {
                error = lineError(lineNumber, std::string(kNames[k]) + " is not a number: '" +
                                                  fields[std::size_t(k)] + "'");
                return false;
            }
            if (problem == NumberProblem::NotFinite) {
                error = lineError(lineNumber, std::string(kNames[k]) + " is not a finite number: '" +
                                                  fields[std::size_t(k)] + "'");
                return false;
            }
        }
        // Each value already fits a finite float, as parseNumber checked.
        nodes.push_back(MeshFileNode{float(values[0]), float(values[1]), float(values[2]),
                                     float(values[3]), float(values[4])});
    }
    // After the nodes only empty lines may follow.
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!words(line).empty()) {
            error = lineError(lineNumber, "more lines than the " + std::to_string(count) +
                                              " nodes of a " + std::to_string(columns) + " x " +
                                              std::to_string(rows) + " mesh");
            return false;
        }
    }

    // Nothing in mesh is written before this point, so every failure above leaves it as it was.
    mesh.columns = int(columns);
    mesh.rows = int(rows);
    mesh.nodes = std::move(nodes);
    return true;
}

bool readMeshFile(const char* path, ImportedMesh& mesh, std::string& error)
{
    // Binary mode keeps a Windows '\r' in each line, and words then strips it.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    if (!parseMeshFile(in, mesh, error)) return false;
    // The trailing blank-line loop ends on any getline failure, so a read error there would look
    // like the end of the file; bad() tells the two apart.
    if (in.bad()) {
        error = "read error";
        return false;
    }
    // The path is set only after a successful parse.
    mesh.path = path;
    return true;
}

std::string formatMeshFile(int columns, int rows, const std::vector<MeshNodeValues>& nodes)
{
    std::string text = "2\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n";
    // The reservation assumes about 64 characters per node line; the string grows past that if
    // needed.
    text.reserve(text.size() + nodes.size() * 64);
    char line[160];
    for (const MeshNodeValues& node : nodes) {
        // Five %.9g values plus spaces and the newline fit well within 160 characters, so length
        // is the full line.
        const int length = std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g\n", node.x, node.y,
                                         node.u, node.v, node.i);
        text.append(line, std::size_t(length));
    }
    return text;
}
