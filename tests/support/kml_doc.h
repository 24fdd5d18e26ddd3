#pragma once
// Reading a written KML document back with a real XML parser (libxml2), so
// that the tests and the fuzz targets judge the output as Google Earth would
// and not by the writer's own idea of it.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gridpin::reliability {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

/// Parses `text` as a whole XML document in UTF-8. Gives nullptr when it is
/// not well-formed or not valid UTF-8, and then says why in `why`.
inline XmlDoc parse_xml(std::string_view text, std::string& why) {
  why.clear();
  if (text.find('\0') != std::string_view::npos) {
    why = "NUL byte in the document";
    return nullptr;
  }
  const std::string copy(text);
  if (!xmlCheckUTF8(reinterpret_cast<const xmlChar*>(copy.c_str()))) {
    why = "not valid UTF-8";
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  // HUGE: a 10 MB record makes a 10 MB text node, past libxml2's default cap.
  xmlDoc* doc = xmlCtxtReadMemory(ctxt, copy.data(), static_cast<int>(copy.size()), "out.kml", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    xmlErrorPtr e = xmlCtxtGetLastError(ctxt);
    why = e && e->message ? e->message : "not well-formed";
    while (!why.empty() && why.back() == '\n') why.pop_back();
  }
  xmlFreeParserCtxt(ctxt);
  return XmlDoc(doc);
}

/// The empty text when `text` is well-formed UTF-8 XML whose root is a
/// KML 2.0 `kml` element; otherwise what is wrong.
inline std::string kml_problem(std::string_view text) {
  std::string why;
  XmlDoc doc = parse_xml(text, why);
  if (!doc) return why;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || std::string_view(reinterpret_cast<const char*>(root->name)) != "kml") return "root is not kml";
  if (!root->ns || std::string_view(reinterpret_cast<const char*>(root->ns->href)) != "http://earth.google.com/kml/2.0")
    return "kml element without the KML 2.0 namespace";
  return {};
}

/// Stands for a <br/> element inside a description; a cleaned input line can
/// never hold this control character, so it cannot be confused with text.
inline constexpr std::string_view br_mark = "\x01";

struct PlacemarkText {
  bool path = false;  // a LineString rather than a Point
  std::string name;
  std::string description;  // text, with br_mark for each <br/>
  std::string coordinates;  // the coordinates element's text
  bool absolute = false;  // altitudeMode absolute
};

inline std::string_view node_name(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

inline std::string node_text(const xmlNode* n) {
  std::string s;
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      s += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE && node_name(c) == "br") {
      s += br_mark;
    }
  }
  return s;
}

inline const xmlNode* child(const xmlNode* n, std::string_view name) {
  for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && node_name(c) == name) return c;
  return nullptr;
}

/// The placemarks of the document's folder (the Document of a KML 2.2
/// one), in document order. A track's positions come as the coordinates
/// text of a path, one per line.
inline std::vector<PlacemarkText> placemarks(xmlDoc* doc) {
  std::vector<PlacemarkText> out;
  const xmlNode* folder = child(xmlDocGetRootElement(doc), "Folder");
  if (!folder) folder = child(xmlDocGetRootElement(doc), "Document");
  for (const xmlNode* p = folder ? folder->children : nullptr; p; p = p->next) {
    if (p->type != XML_ELEMENT_NODE || node_name(p) != "Placemark") continue;
    PlacemarkText t;
    if (const xmlNode* n = child(p, "name")) t.name = node_text(n);
    if (const xmlNode* d = child(p, "description")) t.description = node_text(d);
    const xmlNode* geometry = child(p, "Point");
    if (!geometry) {
      geometry = child(p, "LineString");
      t.path = geometry != nullptr;
    }
    if (const xmlNode* track = geometry ? nullptr : child(p, "Track")) {
      t.path = true;
      geometry = track;
      for (const xmlNode* c = track->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && node_name(c) == "coord") t.coordinates += "\n" + node_text(c);
    }
    if (const xmlNode* c = child(geometry, "coordinates")) t.coordinates = node_text(c);
    if (const xmlNode* m = child(geometry, "altitudeMode")) t.absolute = node_text(m) == "absolute";
    out.push_back(std::move(t));
  }
  return out;
}

/// The tuples of a path's coordinates text: one per line, the line ends
/// around the list left out.
inline std::vector<std::string> path_tuples(std::string_view coordinates) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = coordinates.find('\n', start);
    lines.emplace_back(coordinates.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // The list opens with the line end after <coordinates> and closes with
  // the indentation before </coordinates>.
  if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  if (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  return lines;
}

}  // namespace gridpin::reliability
