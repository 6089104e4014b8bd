# Plots of a zentrova_bench CSV:
#   gnuplot -e "csv='bench/results/bench.csv'; out='bench/results'" bench/plot.gp
#
#   time_vs_n.png            wall time against n, log-log: zcstrd for each p,
#                            the zcstrdx variants at their best p, both
#                            baselines, the square ZGEMM
#   zgemm_fraction_vs_p.png  zcstrd's nominal rate (8 n^3 / time) as a fraction
#                            of the square ZGEMM rate against p, one line per n;
#                            dashed: the products A conj(Q_j) alone (the floor);
#                            dash-dotted: zcstrdx with the blocked kernels
#   stages_vs_p.png          Lanczos stage, and the estimated reorthogonalization
#                            of both stages, as shares of zcstrd's time, against p
#   variant_stages_vs_p.png  the same for zcstrdx_blocked (its Lanczos stage and
#                            estimates) and the Lanczos stage of zcstrdx_full
#
# CSV columns used: 1 n, 2 p, 3 method, 6 wall_s, 9 frac_zgemm, 10 frac_zcstrd.
if (!exists("csv")) csv = "bench.csv"
if (!exists("out")) out = "."

sel(m, x, y) = sprintf("< awk -F, 'NR > 1 && $3 == \"%s\" && $%d != \"\" {print $%d, $%d}' '%s' | sort -g", m, y, x, y, csv)
selp(m, p, x, y) = sprintf("< awk -F, 'NR > 1 && $3 == \"%s\" && $2 == %s && $%d != \"\" {print $%d, $%d}' '%s' | sort -g", m, p, y, x, y, csv)
seln(m, n, x, y) = sprintf("< awk -F, 'NR > 1 && $3 == \"%s\" && $1 == %s && $%d != \"\" {print $%d, $%d}' '%s' | sort -g", m, n, y, x, y, csv)

# The shortest time per n of a method, over its block sizes.
selbest(m) = sprintf("< awk -F, 'NR > 1 && $3 == \"%s\" && $6 != \"\" {if (!($1 in t) || $6 < t[$1]) t[$1] = $6} END {for (k in t) print k, t[k]}' '%s' | sort -g", m, csv)

plist = system(sprintf("awk -F, 'NR > 1 && $3 == \"zcstrd\" {print $2}' '%s' | sort -gu | tr '\\n' ' '", csv))
# gnuplot runs a loop over an empty list once, with an empty word; p = 0
# matches no row.
if (words(plist) == 0) plist = "0"
# The sizes of the whole calls, of zcstrd or of a zcstrdx variant.
nlist = system(sprintf("awk -F, 'NR > 1 && $3 ~ /^zcstrd/ {print $1}' '%s' | sort -gu | tr '\\n' ' '", csv))
# Whether the CSV has a row of method m with a value in column y: a plot
# with nothing to draw is skipped, since gnuplot stops at an empty range.
has(m, y) = int(system(sprintf("awk -F, 'NR > 1 && $3 == \"%s\" && $%d != \"\"' '%s' | wc -l", m, y, csv))) > 0

set terminal pngcairo size 900,620 noenhanced font ",11"
set grid
set key top left

set output out . "/time_vs_n.png"
set title "Wall time against n (median of repetitions)"
set logscale x 2
set logscale y 10
set xlabel "n"
set ylabel "seconds"
set format y "%g"
plot for [p in plist] selp("zcstrd", p, 1, 6) using 1:2 with linespoints title "zcstrd p=" . p, \
     sel("brd_min", 1, 6) using 1:2 with linespoints lw 2 title "ZGEBRD+ZUNGBR, LWORK=n", \
     sel("brd_opt", 1, 6) using 1:2 with linespoints lw 2 title "ZGEBRD+ZUNGBR, recommended LWORK", \
     selbest("zcstrdx_blocked") using 1:2 with linespoints lw 3 title "zcstrdx blocked, partial (best p)", \
     selbest("zcstrdx_full") using 1:2 with linespoints lw 3 title "zcstrdx blocked, full (best p)", \
     selbest("zcstrdx_full_unblk") using 1:2 with linespoints lw 3 title "zcstrdx per-block, full (best p)", \
     sel("zgemm", 1, 6) using 1:2 with linespoints dt 2 title "square ZGEMM (8n^3)"

if (has("zcstrd", 9) || has("zcstrdx_blocked", 9)) {
set output out . "/zgemm_fraction_vs_p.png"
set title "zcstrd's nominal rate 8n^3/t as a fraction of the square ZGEMM rate"
unset logscale
set logscale x 2
set xlabel "block size p"
set ylabel "fraction of ZGEMM rate"
set yrange [0:*]
set key top left
plot for [i=1:words(nlist)] seln("zcstrd", word(nlist, i), 2, 9) using 1:2 with linespoints lc i lw 2 title "zcstrd n=" . word(nlist, i), \
     for [i=1:words(nlist)] seln("a_products", word(nlist, i), 2, 9) using 1:2 with linespoints lc i dt 2 title "A conj(Q_j) only, n=" . word(nlist, i), \
     for [i=1:words(nlist)] seln("zcstrdx_blocked", word(nlist, i), 2, 9) using 1:2 with linespoints lc i dt 4 lw 2 title "zcstrdx blocked n=" . word(nlist, i)
}

if (has("lan_stage", 10)) {
set output out . "/stages_vs_p.png"
set title "Shares of zcstrd's time"
set ylabel "fraction of zcstrd's time"
set yrange [0:*]
plot for [i=1:words(nlist)] seln("lan_stage", word(nlist, i), 2, 10) using 1:2 with linespoints lc i lw 2 title "Lanczos stage n=" . word(nlist, i), \
     for [i=1:words(nlist)] seln("blk_reorth", word(nlist, i), 2, 10) using 1:2 with linespoints lc i dt 2 title "block reorth. (est.) n=" . word(nlist, i), \
     for [i=1:words(nlist)] seln("lan_reorth", word(nlist, i), 2, 10) using 1:2 with linespoints lc i dt 3 title "Lanczos reorth. (est.) n=" . word(nlist, i)
}

if (has("blocked_lan_stage", 10) || has("full_lan_stage", 10)) {
set output out . "/variant_stages_vs_p.png"
set title "Shares of the zcstrdx variants' time (blocked kernels)"
set ylabel "fraction of the variant's time"
plot for [i=1:words(nlist)] seln("blocked_lan_stage", word(nlist, i), 2, 10) using 1:2 with linespoints lc i lw 2 title "partial: Lanczos stage n=" . word(nlist, i), \
     for [i=1:words(nlist)] seln("blocked_blk_reorth", word(nlist, i), 2, 10) using 1:2 with linespoints lc i dt 2 title "partial: block reorth. (est.) n=" . word(nlist, i), \
     for [i=1:words(nlist)] seln("blocked_lan_reorth", word(nlist, i), 2, 10) using 1:2 with linespoints lc i dt 3 title "partial: Lanczos reorth. (est.) n=" . word(nlist, i), \
     for [i=1:words(nlist)] seln("full_lan_stage", word(nlist, i), 2, 10) using 1:2 with linespoints lc i dt 4 title "full: Lanczos stage n=" . word(nlist, i), \
     0.2 with lines lc rgb "black" dt 5 title "goal: Lanczos + reorth. <= 0.2"
}
