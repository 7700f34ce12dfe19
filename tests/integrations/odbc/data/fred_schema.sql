-- Fred Dispense's FoxPro tables as the SQLite fixture holds them. CHAR(n)
-- columns keep FoxPro's padding: the fixture pads every text it stores to
-- the column's width. Numbers are N columns, dates D, date-times T.
CREATE TABLE script (
    srxno INTEGER, spatno INTEGER, sdoccode CHAR(6), sdocname CHAR(30), sdocpresno CHAR(10),
    spharminit CHAR(3), sdispdate DATE, sdrugcode CHAR(8), sgencode CHAR(8), sdrugdesc CHAR(40),
    sqty NUMERIC, sstatus CHAR(1), snhscode CHAR(6)
);
CREATE TABLE patient (
    pnumber INTEGER, psurname CHAR(25), pfirstname CHAR(20), ptitle CHAR(5), paddress CHAR(40),
    psuburb CHAR(25), ppostcode CHAR(4), pfamcode CHAR(8), psex CHAR(1), pphoneno CHAR(14),
    pemail CHAR(40), pstatus CHAR(1), ptype CHAR(1), pconctype CHAR(2), pconcno CHAR(12),
    pconcvdate DATE, prepatno CHAR(12), prepatcol CHAR(2), psafentno CHAR(12), pbirthdate DATE,
    pmedicare CHAR(11), pmedicdate DATE, pallergy CHAR(40), pdebtor_p CHAR(1), pdebtcode CHAR(8),
    pdiscount NUMERIC, pdocbag CHAR(1), pnursecode CHAR(6), proomno CHAR(6), pbedno CHAR(6),
    purnumber CHAR(12), pwardno CHAR(6), padmission DATE, paccttype CHAR(2), pmailcat CHAR(2),
    phfundid CHAR(6), phftable CHAR(6), phfundmno CHAR(12), pinsvdate DATE, powescript CHAR(1),
    prptonfile CHAR(1), pgenonly CHAR(1), pautorecpt CHAR(1), papplygst CHAR(1), pprvfeemup NUMERIC,
    pmcconsent CHAR(1), pfamilyind CHAR(1), prxcnt INTEGER, psafeamt NUMERIC, poutrxcnt INTEGER,
    poutsnamt NUMERIC, pchartdt DATE, pchartdur INTEGER
);
CREATE TABLE doctor (
    drcode CHAR(6), drfname CHAR(20), drsname CHAR(25), draddress CHAR(40), drsuburb CHAR(25),
    drpostcode CHAR(4), drphoneno CHAR(14), drmobile CHAR(14), dremail CHAR(40)
);
CREATE TABLE pharmdet (pharminit CHAR(3), pharmfname CHAR(20), pharmsname CHAR(25));
CREATE TABLE pharmdetext (pdeinit CHAR(3), pdeahprano CHAR(13));
CREATE TABLE drugamt (amtdcode CHAR(8), tpp CHAR(18));
CREATE TABLE drug (dcode CHAR(8), dschedule CHAR(4), dpacksize NUMERIC);
CREATE TABLE drugpriv (dcode CHAR(8), dschedule CHAR(4));
CREATE TABLE auditrx (srxno INTEGER, sdatetime DATETIME);
CREATE TABLE confsys (ctermid CHAR(10), csysdbpath CHAR(60));
CREATE TABLE drugapn (dadcode CHAR(8), daapn CHAR(14));
