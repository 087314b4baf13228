#pragma once
// Generated model documents for the upload benchmark, in two shapes that
// grow along one dimension each:
//
//   templates     many templates (one process each) over a small fixed
//                 set of global declaration blocks;
//   declarations  few templates over many global declaration blocks.
//
// A declaration block is an initialised 64-element int array and three
// functions over it (a loop with a reference parameter, a quantifier, a
// for loop), about 0.62 KB. A template has 20 locations, each with the
// invariant `c <= 10` on its own clock c, and 40 transitions carrying a
// select, a guard, a synchronisation and an update label; the guards and
// updates call the functions of the declaration blocks, spread over all
// blocks. Every template is instantiated once on the system line.

#include <string>

#include "bench/support/BenchModels.h"

namespace bench::upload {

/** Appends declaration block `b` (array a<b>, functions sum<b>, bounded<b>, fold<b>) as XML character data. */
inline void appendDeclarationBlock(std::string& out, int b) {
  std::string d;
  const std::string a = "a" + std::to_string(b);
  d += "int " + a + "[64] = {";
  for (int i = 0; i < 64; ++i) {
    d += (i == 0 ? "" : ", ") + std::to_string(i % 3 == 1 ? -(i * 7 % 100) : i * 13 % 100);
  }
  d += "};\n";
  d += "int sum" + std::to_string(b) + "(int &r, int n) {\n  int s = 0;\n  for (i : int[0,63]) {\n    s = s + " + a +
       "[i];\n  }\n  while (n > 0) {\n    n = n - 1;\n    r = r + 1;\n  }\n  return s;\n}\n";
  d += "bool bounded" + std::to_string(b) + "() {\n  return forall (i : int[0,63]) " + a + "[i] >= -100 && " + a +
       "[i] <= 100;\n}\n";
  d += "void fold" + std::to_string(b) + "(int &x) {\n  int k;\n  for (k = 0; k < 64; k++) {\n    x = (x + " + a +
       "[k]) % 1000;\n  }\n}\n";
  out += benchmodels::escaped(d);
}

/** Appends template P<t>: 20 locations, 40 transitions whose labels call the functions of `blocks` blocks. */
inline void appendTemplate(std::string& d, int t, int blocks) {
  constexpr int locations = 20;
  constexpr int transitions = 40;
  const std::string ts = std::to_string(t);
  d += "<template>\n<name x=\"5\" y=\"5\">P" + ts + "</name>\n<declaration>clock c; int n = " + std::to_string(t % 7) +
       ";</declaration>\n";
  for (int l = 0; l < locations; ++l) {
    const std::string ls = std::to_string(l);
    d += "<location id=\"i" + ts + "_" + ls + "\"><name>L" + ls +
         "</name><label kind=\"invariant\">c &lt;= 10</label></location>\n";
  }
  d += "<init ref=\"i" + ts + "_0\"/>\n";
  for (int e = 0; e < transitions; ++e) {
    const std::string k = std::to_string((t * transitions + e) % blocks);
    d += "<transition><source ref=\"i" + ts + "_" + std::to_string(e % locations) + "\"/><target ref=\"i" + ts + "_" +
         std::to_string((e * 7 + 1) % locations) + "\"/>\n";
    d += "<label kind=\"select\">i : int[0,7]</label>\n";
    d += "<label kind=\"guard\">c &gt;= " + std::to_string(e % 10) + " &amp;&amp; bounded" + k +
         "()</label>\n";
    d += std::string("<label kind=\"synchronisation\">ch[i]") + (e % 2 ? "!" : "?") + "</label>\n";
    d += "<label kind=\"assignment\">c = 0, fold" + k + "(n)</label>\n";
    d += "</transition>\n";
  }
  d += "</template>\n";
}

/** A document of `templates` templates over `blocks` (at least 1) declaration blocks. */
inline std::string generateUploadDocument(int templates, int blocks) {
  std::string d;
  d.reserve(size_t(blocks) * 700 + size_t(templates) * 12000 + 4096);
  d += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>// Shared state.\n"
       "chan ch[8];\nint[0,100] v[16];\nconst int LIMIT = 50;\n"
       "int add(int a, int k) { return (a + k) % 100; }\n";
  for (int b = 0; b < blocks; ++b) {
    appendDeclarationBlock(d, b);
  }
  d += "</declaration>\n";
  for (int t = 0; t < templates; ++t) {
    appendTemplate(d, t, blocks);
  }
  d += "<system>system ";
  for (int t = 0; t < templates; ++t) {
    d += (t == 0 ? "P" : ", P") + std::to_string(t);
  }
  d += ";</system>\n<queries><query><formula>A[] not deadlock</formula></query></queries>\n</nta>\n";
  return d;
}

}  // namespace bench::upload
