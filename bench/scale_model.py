# The paper model of pzcstrd at n = 1e5 (bench/README.md, "A model for n = 10^5"):
# prints per-stage times (s), memory (GB per node) and efficiency against 64 nodes.
# Rates, network and counts are the assumptions stated there; nothing is measured here.
import math
n=1e5;p=32;nb=n/p
R3=0.8*32*34e9;Bn=200e9;Rb=6e9;Rq=5e9;bw=12.5e9;al=1.5e-6
kap=0.165;rho=0.061;phi=0.33;lp=0.19
def model(P):
    L=math.log2(P)
    # block stage
    tA=8*n**3/(P*R3); tRo=16*kap*n**3/(P*R3); tLoc=64*n*n*p/(P*R3)
    tStack=16*n*P*p*p/Rq
    cG=nb*(al*L+16*n*p*(P-1)/P/bw)            # PZGEMM allgather of X (Px1)
    cR2=nb*2*(P*al+16*n*p/P/bw)               # two PZGEMR2D
    cRed=nb*3*L*(al+16*p*p/bw)+nb*(al*L+16*P*p*p/bw)+phi*nb*2*al*L+32*kap*n*n/bw
    cOut=16*n*n/P/bw+P*al
    blk_c=tA+tRo+tLoc+tStack; blk_m=cG+cR2+cRed+cOut
    # lanczos
    lb=8*n*n*(2*p+1)/(P*Rb); lr=32*rho*n**3/(P*Bn); lpr=512*n*n/(P*Bn)
    lg=n*(al*L+16*n*(P-1)/P/bw); lred=n*(3+2*lp)*al*L+2*16*rho*n*n/bw; lo=cOut
    lan_c=lb+lr+lpr; lan_m=lg+lred+lo
    mem=4*16*n*n/P; tb=32*n*p; work=3*16*n*p+2*16*P*p*p+3*16*n+2*16*(n/P)*p+512*n/P
    return dict(tA=tA,tRo=tRo,tStack=tStack,blk_c=blk_c,blk_m=blk_m,cG=cG,cR2=cR2,cRed=cRed,lb=lb,lr=lr,lpr=lpr,lan_c=lan_c,lg=lg,lred=lred,lan_m=lan_m,
                blk=blk_c+blk_m,lan=lan_c+lan_m,tot=blk_c+blk_m+lan_c+lan_m,mem=mem/1e9,tb=tb/1e9,work=work/1e9)
base=None
for P in [64,128,256,512,1024,2048,4096]:
    d=model(P)
    if base is None: base=d['tot']*64
    print(P," ".join(f"{k}={v:.3g}" for k,v in d.items()), f"eff={base/(P*d['tot']):.2f}")
