#!/usr/bin/env python3
# Writes one fixture of a released schema: the SQL a build made a new store
# with (print-schema.sh), the version as that build stamped it, and the rows
# of the story every fixture holds (released_schemas_test.cpp reads them
# back), as far as the version has columns for them.
#   write-fixture.py sqlite|spool|postgres VERSION DDL-FILE COMMIT > STORE-vVERSION.sql
import sqlite3, re, sys, datetime

# The story: a device that moved and flaps, one gone, their events (version 1
# knew four kinds, 2 brought ip-conflict, 3 gone), a heartbeat (from 4), an
# IPv6 address (from 7), and for a spool a touch of a third device.
D1=dict(sensor='fixture',mac='02:5C:B1:44:02:00',model='VB85LT',ip='10.0.0.8',adapter='eth1',first_seen=1765850655113,last_seen=1765850656486,state='online',changes=2,vlan=40)
D2=dict(sensor='fixture',mac='02:5C:B1:20:05:00',model='RG73',ip='10.0.0.21',adapter='eth0',first_seen=1765850655453,last_seen=1765850658496,state='gone',changes=0,vlan=0)
def ev(seq,kind,time,d,ip,adapter,old_ip='',old_adapter='',other_mac='',silent_since=0,vlan=0):
  return dict(sequence=seq,sensor='fixture',kind=kind,time=time,mac=d['mac'],model=d['model'],ip=ip,old_ip=old_ip,adapter=adapter,old_adapter=old_adapter,other_mac=other_mac,silent_since=silent_since,vlan=vlan)
EVENTS=[ev(1,'new',1765850655113,D1,'10.0.0.7','eth0',vlan=40),
 ev(2,'new',1765850655453,D2,'10.0.0.20','eth0'),
 ev(3,'ip-changed',1765850656143,D1,'10.0.0.8','eth0',old_ip='10.0.0.7',vlan=40),
 ev(4,'moved',1765850656486,D1,'10.0.0.8','eth1',old_adapter='eth0',vlan=40),
 ev(5,'ip-conflict',1765850657000,D2,'10.0.0.8','eth0',other_mac='02:5C:B1:44:02:00'),
 ev(6,'gone',1765850659000,D2,'10.0.0.21','eth0',silent_since=1765850658496)]
def events_at(v): return EVENTS[:4] if v==1 else EVENTS[:5] if v==2 else EVENTS
HB=dict(sensor='fixture',time=1765850660000,started=1765850650000,running=1,listening='eth0 eth1',lost='',frames=120,drops=3,events=6,spool_backlog=0,database_away_since=0,database_refusal='')
IP6=dict(sensor='fixture',mac=D1['mac'],address='fe80::5c:b1ff:fe44:200',scope='link-local',first_seen=1765850655113,last_seen=1765850656486)
TOUCH=dict(sensor='fixture',mac='02:5C:B1:3A:0F:FF',last_seen=1765850657777)

# Statements end at a ';' outside quotes and PostgreSQL's $$ bodies; a SQLite
# trigger's at the END that completes it.
def split_sql(text):
  out=[];cur='';i=0;q=None
  while i<len(text):
    c=text[i]
    if q=="'":
      cur+=c
      if c=="'": q=None
    elif q=='$$':
      if text.startswith('$$',i): cur+='$$'; i+=2; q=None; continue
      cur+=c
    else:
      if c=="'": q="'"; cur+=c
      elif text.startswith('$$',i): q='$$'; cur+='$$'; i+=2; continue
      elif c==';':
        cur+=';'
        if '$$' in text or sqlite3.complete_statement(cur):
          out.append(cur.strip()); cur=''
      else: cur+=c
    i+=1
  if cur.strip(): out.append(cur.strip())
  return out

def lit(v):
  if isinstance(v,int): return str(v)
  return "'"+v.replace("'","''")+"'"
def ts(ms):
  return "'"+datetime.datetime.fromtimestamp(ms/1000,datetime.timezone.utc).strftime('%Y-%m-%d %H:%M:%S.')+'%03d+00'%(ms%1000)+"'"

def sqlite_columns(ddl):
  db=sqlite3.connect(':memory:')
  for st in split_sql(ddl):
    if st.startswith('ANALYZE'): continue
    db.execute(st)
  cols={}
  for (name,) in db.execute("select name from sqlite_schema where type='table'"):
    cols[name]=[r[1] for r in db.execute('pragma table_info(%s)'%name)]
  return cols
def pg_columns(stmts):
  cols={}
  for st in stmts:
    m=re.match(r'CREATE TABLE (\w+) \((.*)\);$',st,re.S)
    if not m: continue
    names=[]
    for part in re.split(r',\s*(?![^()]*\))',m.group(2)):
      w=part.strip().split()[0].strip('"')
      if w.upper() in ('PRIMARY',): continue
      names.append(w)
    cols[m.group(1)]=names
  return cols

# The row's values for the columns the table has at this version.
def insert(table,cols,row,conv):
  keys=[k for k in row if k in cols]
  vals=[conv(k,row[k]) for k in keys]
  return 'INSERT INTO %s(%s) VALUES(%s);'%(table,', '.join(keys),', '.join(vals))

TIMES={'first_seen','last_seen','time','started','database_away_since','noted_at','silent_since','heard_at','refused_at'}
def header(store,v,what):
  c=COMMIT
  if v==1:
    return ('-- %s of schema 1, the first release (the build of commit cd1b08a): its\n'
            '-- tables as in that release\'s files in tests/inventory/fixtures, holding a few\n'
            '-- rows as that version wrote them.\n') % what
  return ('-- %s of schema %d as the build of commit %s makes a new one (its SQL taken\n'
          '-- from that build), holding a few rows as that version wrote them.\n') % (what,v,c)

def make_sqlite(v):
  ddl=open(DDL).read()
  stmts=split_sql(ddl); cols=sqlite_columns(ddl)
  out=[header('sqlite',v,'A SQLite inventory'),'PRAGMA application_id=1363758678;','PRAGMA user_version=%d;'%v]
  out+=stmts
  sc=lambda k,x: lit(x)
  for d in (D1,D2): out.append(insert('device',cols['device'],d,sc))
  for e in events_at(v): out.append(insert('event',cols['event'],e,sc))
  if 'heartbeat' in cols: out.append(insert('heartbeat',cols['heartbeat'],HB,sc))
  if 'ipv6_address' in cols: out.append(insert('ipv6_address',cols['ipv6_address'],IP6,sc))
  sys.stdout.write('\n'.join(out)+'\n')

def make_spool(v):
  ddl=open(DDL).read()
  stmts=split_sql(ddl); cols=sqlite_columns(ddl)
  out=[header('spool',v,"A watcher's spool")]
  if v>1: out.append('PRAGMA application_id=1364414540;')
  out.append('PRAGMA user_version=%d;'%v)
  out+=stmts
  sc=lambda k,x: lit(x)
  devtable='devices' if v==1 else 'device'
  for d in (D1,D2): out.append(insert(devtable,cols[devtable],d,sc))
  q=cols['queue']
  def queued(kind,row):
    r=dict(row)
    if v==1:
      if 'kind' in r and kind==0: r['event']=r.pop('kind')
      r={'kind':kind,**r}
    else:
      r={'row_kind':kind,**r}
    return insert('queue',q,r,sc)
  for e in events_at(v): out.append(queued(0,e))
  for d in (D1,D2): out.append(queued(1,d))
  out.append(queued(2,TOUCH))
  if 'address' in q: out.append(queued(3,IP6))
  out.append(insert('sensors',['sensor','last_sequence'],dict(sensor='fixture',last_sequence=events_at(v)[-1]['sequence']),sc))
  out.append("INSERT INTO losses(kind, count) VALUES(2, 5);")
  if 'quarantine' in cols:
    r=dict(row_kind=1,refused_at=1765850661000,reason='refused by the database',**D2)
    out.append(insert('quarantine',cols['quarantine'],r,sc))
  if 'heartbeat' in cols: out.append(insert('heartbeat',cols['heartbeat'],dict(HB,spool_backlog=7),sc))
  sys.stdout.write('\n'.join(out)+'\n')

def make_postgres(v):
  ddl=open(DDL).read()
  stmts=split_sql(ddl); cols=pg_columns(stmts)
  out=[header('postgres',v,'A PostgreSQL inventory'),'CREATE TABLE quillan_schema (version integer NOT NULL);']
  out+=stmts
  out.append('INSERT INTO quillan_schema VALUES (%d);'%v)
  pc=lambda k,x: ts(x) if k in TIMES else lit(x)
  for d in (D1,D2): out.append(insert('quillan_devices',cols['quillan_devices'],d,pc))
  for e in events_at(v): out.append(insert('quillan_events',cols['quillan_events'],e,pc))
  if 'quillan_heartbeats' in cols: out.append(insert('quillan_heartbeats',cols['quillan_heartbeats'],HB,pc))
  if 'quillan_ipv6_addresses' in cols: out.append(insert('quillan_ipv6_addresses',cols['quillan_ipv6_addresses'],IP6,pc))
  if 'quillan_spool_gaps' in cols: out.append(insert('quillan_spool_gaps',cols['quillan_spool_gaps'],dict(sensor='fixture',noted_at=1765850661000,events=2,last_seen_updates=5,device_changes=1),pc))
  if v>=3: out.append("INSERT INTO quillan_sensor_claims VALUES ('fixture', '0123456789abcdef', 'fixture-host', %s);"%ts(1765850661000))
  sys.stdout.write('\n'.join(out)+'\n')

STORE, VERSION, DDL, COMMIT = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
{'sqlite': make_sqlite, 'spool': make_spool, 'postgres': make_postgres}[STORE](VERSION)
