<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>access</name>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>仍在使用中</source>
        <translation>still in use</translation>
    </message>
    <message>
        <source>文件系统的驱动程序没能挂载它</source>
        <translation>its file system&apos;s driver could not mount it</translation>
    </message>
    <message>
        <source>文件系统的驱动程序已不可信</source>
        <translation>its file system&apos;s driver can no longer be trusted</translation>
    </message>
    <message>
        <source>U 盘已不在</source>
        <translation>the stick is no longer there</translation>
    </message>
    <message>
        <source>检测期间 U 盘从 %1 卸载，其他程序无法写入；检测结束后在原处重新挂载</source>
        <translation>The stick is unmounted from %1 while the check runs, so no other program can write to it, and mounted there again afterwards</translation>
    </message>
    <message>
        <source>一个程序</source>
        <translation>a program</translation>
    </message>
    <message>
        <source>%1（进程号 %2）的工作文件夹在 U 盘上</source>
        <translation>%1 (process %2) has its working folder on the stick</translation>
    </message>
    <message>
        <source>%1（进程号 %2）以 U 盘上的文件夹为根目录</source>
        <translation>%1 (process %2) has a folder on the stick as its root</translation>
    </message>
    <message>
        <source>%1（进程号 %2）从 U 盘上运行</source>
        <translation>%1 (process %2) runs from the stick</translation>
    </message>
    <message>
        <source>%1（进程号 %2）打开了 %3</source>
        <translation>%1 (process %2) has %3 open</translation>
    </message>
    <message>
        <source>%1（进程号 %2）载入了 %3</source>
        <translation>%1 (process %2) has loaded %3</translation>
    </message>
    <message>
        <source>%1（进程号 %2）直接打开了 U 盘的设备 %3</source>
        <translation>%1 (process %2) has the stick&apos;s device %3 open</translation>
    </message>
    <message>
        <source>检测没有进行，未写入任何数据</source>
        <translation>the check did not run; nothing was written</translation>
    </message>
    <message>
        <source>U 盘的文件夹里还挂载着另一个文件系统（%1），%2：请先卸载它</source>
        <translation>Another file system is mounted inside one of the stick&apos;s folders (%1); %2: unmount it first</translation>
    </message>
    <message>
        <source>挂载在 %1 的 FUSE 文件系统找不到可信的驱动程序，Korvane 无法在检测后把它原样挂载回去，%2：请先卸载 U 盘</source>
        <translation>The FUSE file system at %1 has no driver Korvane can trust to mount it again as it was; %2: unmount the stick first</translation>
    </message>
    <message>
        <source>挂载在 %1 的文件系统是用户自己的程序挂载的，Korvane 不能替它挂载回去，%2：请先卸载 U 盘</source>
        <translation>The file system at %1 was mounted by a user&apos;s own program, so Korvane cannot mount it again; %2: unmount the stick first</translation>
    </message>
    <message>
        <source>%1 只挂载了 U 盘文件系统里的一个文件夹，Korvane 无法在检测后原样挂载回去，%2：请先卸载它</source>
        <translation>Only one folder of the stick&apos;s file system is mounted at %1, so Korvane cannot mount it again as it was; %2: unmount it first</translation>
    </message>
    <message>
        <source>磁盘设备 %1 是另一个设备（%2）的一部分，%3</source>
        <translation>Device %1 is part of another device (%2); %3</translation>
    </message>
    <message>
        <source>U 盘无法从 %1 卸载（%2），%3</source>
        <translation>The stick could not be unmounted from %1 (%2); %3</translation>
    </message>
    <message>
        <source>还有 %1 个程序</source>
        <translation>and %1 more programs</translation>
    </message>
    <message>
        <source>重新挂载 U 盘所需的记录无法保存（%1），%2</source>
        <translation>Could not save the note needed to mount the stick again (%1); %2</translation>
    </message>
    <message>
        <source>U 盘卸载后它的 FUSE 驱动程序仍没有放开设备，%1；U 盘已重新挂载</source>
        <translation>After unmounting, the stick&apos;s FUSE driver still held its device; %1. The stick is mounted again</translation>
    </message>
    <message>
        <source>系统仍在使用磁盘设备 %1（也许它在别处还挂载着），%2；U 盘已重新挂载</source>
        <translation>The system still uses device %1 (it may be mounted somewhere else too); %2. The stick is mounted again</translation>
    </message>
    <message>
        <source>U 盘已在 %1 重新挂载</source>
        <translation>The stick is mounted at %1 again</translation>
    </message>
    <message>
        <source>U 盘没能在 %1 重新挂载（%2）：请拔下再插上 U 盘，或自己挂载它</source>
        <translation>Could not mount the stick at %1 again (%2): unplug it and plug it back in, or mount it yourself</translation>
    </message>
    <message>
        <source>U 盘 %1 仍在使用中，无法卸载，%2</source>
        <translation>Stick %1 is still in use and cannot be unmounted; %2</translation>
    </message>
    <message>
        <source>正在使用 U 盘 %1 的程序：</source>
        <translation>Programs using stick %1:</translation>
    </message>
    <message>
        <source>U 盘 %1 正被这些程序使用，无法卸载，%2：请关闭它们里 U 盘上的文件（终端请离开 U 盘上的文件夹），然后再试</source>
        <translation>Stick %1 is in use by these programs and cannot be unmounted; %2: close the stick&apos;s files in them (in a terminal, leave the stick&apos;s folder), then try again</translation>
    </message>
</context>
<context>
    <name>capacity</name>
    <message>
        <source>磁盘设备 %1 太小（%2K），无法做黑块检测</source>
        <translation>Device %1 is too small (%2 KiB) for a capacity check</translation>
    </message>
    <message>
        <source>黑块检测：测试u盘末端</source>
        <translation>Capacity check: testing the end of the stick</translation>
    </message>
    <message>
        <source>黑块检测：寻找真实容量的边界（第%1轮）</source>
        <translation>Capacity check: looking for where the real capacity ends (round %1)</translation>
    </message>
    <message>
        <source>黑块检测：排除u盘缓存的干扰（%1M）</source>
        <translation>Capacity check: getting past the stick&apos;s cache (%1 MiB)</translation>
    </message>
    <message>
        <source>磁盘设备 %1 偏移 %2 字节处的原数据无法写回，已保留在恢复记录中，可运行 %3</source>
        <translation>Could not write back the original data at offset %2 bytes of device %1; it is kept in the recovery record, run %3</translation>
    </message>
    <message>
        <source>用时%1秒</source>
        <translation>took %1 s</translation>
    </message>
    <message>
        <source>检测已中止：未得出结论，写过的位置都已恢复原样（%1）</source>
        <translation>Capacity check stopped with no verdict; everything written was restored (%1)</translation>
    </message>
    <message>
        <source>检测未完成，未得出结论（%1）</source>
        <translation>Capacity check not finished; no verdict (%1)</translation>
    </message>
    <message>
        <source>未发现虚标容量的迹象（标称%1）；抽查不等于写满全盘，%2</source>
        <translation>No sign of fake capacity (claimed %1); this is a spot check, not a full fill (%2)</translation>
    </message>
    <message>
        <source>坏块上的文件可能损坏，请用坏块检测查看全盘</source>
        <translation>Files on bad blocks may be damaged; run a bad block scan over the whole stick</translation>
    </message>
    <message>
        <source>超出部分的写入会覆盖前面的数据</source>
        <translation>writes past it overwrite earlier data</translation>
    </message>
    <message>
        <source>超出部分的写入会丢失</source>
        <translation>writes past it are lost</translation>
    </message>
    <message>
        <source>警告：这是虚标容量的u盘！实际容量约%1，标称%2（%3），%4</source>
        <translation>Warning: this stick fakes its capacity! Real capacity about %1, claimed %2 (%3), %4</translation>
    </message>
    <message>
        <source>存放在%1以后的文件会损坏或丢失；只应使用前%1，或换一个u盘</source>
        <translation>Files stored past %1 will be damaged or lost; use only the first %1, or replace the stick</translation>
    </message>
    <message>
        <source>%1M</source>
        <translation>%1 MiB</translation>
    </message>
</context>
<context>
    <name>checks</name>
    <message>
        <source>坏块检测</source>
        <translation>Bad block scan</translation>
    </message>
    <message>
        <source>黑块检测</source>
        <translation>Capacity check</translation>
    </message>
    <message>
        <source>全盘写满校验</source>
        <translation>Fill and verify</translation>
    </message>
    <message>
        <source>只读扫描</source>
        <translation>Read-only scan</translation>
    </message>
</context>
<context>
    <name>drive</name>
    <message>
        <source>磁盘</source>
        <translation>Disk</translation>
    </message>
    <message>
        <source>USB 存储设备</source>
        <translation>USB storage device</translation>
    </message>
    <message>
        <source>NVMe 固态硬盘</source>
        <translation>NVMe SSD</translation>
    </message>
    <message>
        <source>USB 读卡器中的存储卡</source>
        <translation>Memory card in a USB reader</translation>
    </message>
    <message>
        <source>存储卡（电脑自带的读卡器）</source>
        <translation>Memory card (built-in reader)</translation>
    </message>
    <message>
        <source>回环设备（映像文件）</source>
        <translation>Loop device (image file)</translation>
    </message>
    <message>
        <source>硬盘（SATA/SCSI）</source>
        <translation>Hard disk (SATA/SCSI)</translation>
    </message>
    <message>
        <source>虚拟磁盘</source>
        <translation>Virtual disk</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1（%2，%3）</source>
        <translation>%1 (%2, %3)</translation>
    </message>
    <message>
        <source>读卡器中的存储卡：%1</source>
        <translation>Memory card in a reader: %1</translation>
    </message>
    <message>
        <source>USB 读卡器</source>
        <translation>USB card reader</translation>
    </message>
    <message>
        <source>%1 卡</source>
        <translation>%1 card</translation>
    </message>
    <message>
        <source>存储</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>%1（电脑自带的读卡器）</source>
        <translation>%1 (built-in reader)</translation>
    </message>
    <message>
        <source>回环设备 %1</source>
        <translation>Loop device %1</translation>
    </message>
    <message>
        <source>回环设备 %1（映像 %2）</source>
        <translation>Loop device %1 (image %2)</translation>
    </message>
    <message>
        <source>硬盘</source>
        <translation>Hard disk</translation>
    </message>
    <message>
        <source>虚拟磁盘 %1</source>
        <translation>Virtual disk %1</translation>
    </message>
    <message>
        <source>当前以 %1 连接，速度上限约 %2；插到 %3 接口可更快</source>
        <translation>Connected at %1, limited to about %2; a %3 port is faster</translation>
    </message>
    <message>
        <source>（可能是连接所限：当前以 %1 连接，速度上限约 %2）</source>
        <translation>(perhaps limited by the connection: %1, at most about %2)</translation>
    </message>
    <message>
        <source>%1 连接，上限约 %2</source>
        <translation>%1 connection, at most about %2</translation>
    </message>
    <message>
        <source>1.5 Mb/s（USB 1.x 低速）</source>
        <translation>1.5 Mb/s (USB 1.x Low Speed)</translation>
    </message>
    <message>
        <source>12 Mb/s（USB 1.1 全速）</source>
        <translation>12 Mb/s (USB 1.1 Full Speed)</translation>
    </message>
    <message>
        <source>480 Mb/s（USB 2.0 高速）</source>
        <translation>480 Mb/s (USB 2.0 High Speed)</translation>
    </message>
    <message>
        <source>5 Gb/s（USB 3.2 Gen 1）</source>
        <translation>5 Gb/s (USB 3.2 Gen 1)</translation>
    </message>
    <message>
        <source>10 Gb/s（USB 3.2 Gen 2）</source>
        <translation>10 Gb/s (USB 3.2 Gen 2)</translation>
    </message>
    <message>
        <source>20 Gb/s（USB 3.2 Gen 2×2）</source>
        <translation>20 Gb/s (USB 3.2 Gen 2×2)</translation>
    </message>
    <message>
        <source>Init The File Failure...</source>
        <translation>Could not create the work file.</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>厂商</source>
        <translation>Vendor</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>支持的 USB 版本</source>
        <translation>USB version</translation>
    </message>
    <message>
        <source>连接速度</source>
        <translation>Link speed</translation>
    </message>
    <message>
        <source>速度上限</source>
        <translation>Speed limit</translation>
    </message>
    <message>
        <source>USB 总线路径</source>
        <translation>USB bus path</translation>
    </message>
    <message>
        <source>块设备</source>
        <translation>Block device</translation>
    </message>
    <message>
        <source>整个设备</source>
        <translation>Whole device</translation>
    </message>
    <message>
        <source>映像文件</source>
        <translation>Image file</translation>
    </message>
    <message>
        <source>卷标</source>
        <translation>Label</translation>
    </message>
</context>
<context>
    <name>history</name>
    <message>
        <source>历史数据库被另一个程序占用</source>
        <translation>the history database is in use by another program</translation>
    </message>
    <message>
        <source>历史数据库不可写入</source>
        <translation>the history database cannot be written</translation>
    </message>
    <message>
        <source>历史数据库所在的磁盘已满</source>
        <translation>the disk holding the history database is full</translation>
    </message>
    <message>
        <source>历史数据库已损坏，且无法移到一旁</source>
        <translation>the history database is damaged and could not be moved aside</translation>
    </message>
    <message>
        <source>历史数据库由更新版本的 Korvane 写入，未作改动</source>
        <translation>the history database was written by a newer Korvane; left unchanged</translation>
    </message>
    <message>
        <source>历史数据库不能放在被测的 U 盘上</source>
        <translation>the history database cannot be on the stick under test</translation>
    </message>
    <message>
        <source>历史数据库无法打开</source>
        <translation>the history database cannot be opened</translation>
    </message>
    <message>
        <source>历史数据库出错</source>
        <translation>history database error</translation>
    </message>
    <message>
        <source>历史记录未能保存：%1</source>
        <translation>History not saved: %1</translation>
    </message>
    <message>
        <source>历史记录未能保存：%1（%2）</source>
        <translation>History not saved: %1 (%2)</translation>
    </message>
    <message>
        <source>历史数据库已损坏，已移到 %1，并重新开始记录</source>
        <translation>The history database was damaged; it was moved to %1 and a new one started</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>有坏块</source>
        <translation>Bad blocks</translation>
    </message>
    <message>
        <source>扩容盘（实际容量不足）</source>
        <translation>Fake capacity</translation>
    </message>
    <message>
        <source>有数据未能写回</source>
        <translation>Data not restored</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>未能运行</source>
        <translation>Could not run</translation>
    </message>
    <message>
        <source>速度慢</source>
        <translation>Slow</translation>
    </message>
    <message>
        <source>已测速</source>
        <translation>Speed measured</translation>
    </message>
    <message>
        <source>写入速度下降 %1（%2 → %3）</source>
        <translation>write speed down %1 (%2 → %3)</translation>
    </message>
    <message>
        <source>写入速度上升 %1（%2 → %3）</source>
        <translation>write speed up %1 (%2 → %3)</translation>
    </message>
    <message>
        <source>读取速度下降 %1（%2 → %3）</source>
        <translation>read speed down %1 (%2 → %3)</translation>
    </message>
    <message>
        <source>读取速度上升 %1（%2 → %3）</source>
        <translation>read speed up %1 (%2 → %3)</translation>
    </message>
    <message>
        <source>新增坏块 %1 MiB</source>
        <translation>%1 MiB of new bad blocks</translation>
    </message>
    <message>
        <source>标称容量由 %1 变为 %2</source>
        <translation>claimed capacity changed from %1 to %2</translation>
    </message>
    <message>
        <source>实际容量由 %1 变为 %2</source>
        <translation>real capacity changed from %1 to %2</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>从未测试过</source>
        <translation>Never tested</translation>
    </message>
    <message numerus="yes">
        <source>已测试 %1 次，上次 %2（%3）</source>
        <translation>
            <numerusform>Tested %1 time, last %2 (%3)</numerusform>
            <numerusform>Tested %1 times, last %2 (%3)</numerusform>
        </translation>
    </message>
    <message>
        <source>；与前一次相比：%1</source>
        <translation>; since the previous run: %1</translation>
    </message>
    <message>
        <source>%1、%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>警告：这个序列号也出现在标称 %1 的 U 盘上</source>
        <translation>Warning: this serial number was also seen on a stick claiming %1</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>标称容量</source>
        <translation>Claimed</translation>
    </message>
    <message>
        <source>实际容量</source>
        <translation>Real</translation>
    </message>
    <message>
        <source>测试次数</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>上次测试</source>
        <translation>Last run</translation>
    </message>
    <message>
        <source>上次结果</source>
        <translation>Last result</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>检测</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>持续写入</source>
        <translation>Sustained write</translation>
    </message>
    <message>
        <source>持续读取</source>
        <translation>Sustained read</translation>
    </message>
    <message>
        <source>坏块</source>
        <translation>Bad</translation>
    </message>
    <message>
        <source>文件系统</source>
        <translation>File system</translation>
    </message>
    <message>
        <source>接口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>用法：korvane-raw history [--csv] [序列号|路径]
  不带参数：列出测试过的每个 U 盘（一行一个）
  序列号或路径：列出这个 U 盘的每次测试，以及与上次相比的变化
  --csv：以 CSV 格式输出
</source>
        <translation>Usage: korvane-raw history [--csv] [SERIAL|PATH]
  no argument: list every stick tested, one per line
  a serial or path: list that stick&apos;s runs and what changed since the one before
  --csv: print CSV
</translation>
    </message>
    <message>
        <source>还没有任何历史记录</source>
        <translation>No history yet</translation>
    </message>
    <message>
        <source>历史记录中没有 %1 这个 U 盘</source>
        <translation>Stick %1 is not in the history</translation>
    </message>
    <message>
        <source>块大小测速</source>
        <translation>Block size test</translation>
    </message>
    <message>
        <source>日常文件操作测速</source>
        <translation>Everyday file operations test</translation>
    </message>
    <message>
        <source>；与上一次%1相比无明显变化</source>
        <translation>; no clear change since the last %1</translation>
    </message>
    <message>
        <source>；与上一次%1相比：%2</source>
        <translation>; since the last %1: %2</translation>
    </message>
</context>
<context>
    <name>map</name>
    <message>
        <source>坏块</source>
        <translation>Bad block</translation>
    </message>
    <message>
        <source>超出真实容量</source>
        <translation>Beyond real capacity</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>（最慢的一次写入 %1）</source>
        <translation> (slowest write %1)</translation>
    </message>
    <message>
        <source>磁盘&#x3000;%1</source>
        <translation>Drive: %1</translation>
    </message>
    <message>
        <source>容量&#x3000;%1（%2 字节）</source>
        <translation>Capacity: %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>；真实容量只有约 %1 MiB</source>
        <translation>; real capacity only about %1 MiB</translation>
    </message>
    <message>
        <source>%1&#x3000;%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>
&#x3000;&#x3000;</source>
        <translation>
    </translation>
    </message>
    <message>
        <source>进行中……</source>
        <translation>running…</translation>
    </message>
    <message numerus="yes">
        <source>详细文件测试&#x3000;写入 %1–%2 MB/s，读取 %3–%4 MB/s（%5K–%6K 的块，共 %7 种）</source>
        <translation>
            <numerusform>Block size test: write %1–%2 MiB/s, read %3–%4 MiB/s (%5–%6 KiB blocks, %7 size)</numerusform>
            <numerusform>Block size test: write %1–%2 MiB/s, read %3–%4 MiB/s (%5–%6 KiB blocks, %7 sizes)</numerusform>
        </translation>
    </message>
    <message>
        <source>还没有检测结果。</source>
        <translation>No results yet.</translation>
    </message>
    <message>
        <source>未测试</source>
        <translation>Not tested</translation>
    </message>
    <message>
        <source>未触及（检测有意不写）</source>
        <translation>Untouched (left alone on purpose)</translation>
    </message>
    <message>
        <source>完好（未测速）</source>
        <translation>Good (not timed)</translation>
    </message>
    <message>
        <source>完好 3–10 MB/s</source>
        <translation>Good 3–10 MiB/s</translation>
    </message>
    <message>
        <source>完好 10–30 MB/s</source>
        <translation>Good 10–30 MiB/s</translation>
    </message>
    <message>
        <source>完好 30–100 MB/s</source>
        <translation>Good 30–100 MiB/s</translation>
    </message>
    <message>
        <source>完好 ≥ 100 MB/s</source>
        <translation>Good ≥ 100 MiB/s</translation>
    </message>
    <message>
        <source>虚标：超出真实容量</source>
        <translation>Fake: beyond real capacity</translation>
    </message>
    <message>
        <source>数据未能写回</source>
        <translation>Data not restored</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>写入 %1</source>
        <translation>write %1</translation>
    </message>
    <message>
        <source>读取 %1</source>
        <translation>read %1</translation>
    </message>
    <message>
        <source>未测速</source>
        <translation>not timed</translation>
    </message>
    <message>
        <source>磁盘图：%1</source>
        <translation>Drive map: %1</translation>
    </message>
    <message>
        <source>写入和读取速度随位置的变化</source>
        <translation>Write and read speed along the drive</translation>
    </message>
    <message>
        <source>详细文件测试：各种块大小的写入和读取速度</source>
        <translation>Block size test: write and read speed per block size</translation>
    </message>
    <message>
        <source>Korvane 磁盘报告 %1</source>
        <translation>Korvane drive report %1</translation>
    </message>
    <message>
        <source>Korvane 磁盘报告</source>
        <translation>Korvane drive report</translation>
    </message>
    <message>
        <source> · 设备 %1（%2 字节）</source>
        <translation> · device %1 (%2 bytes)</translation>
    </message>
    <message>
        <source>概要</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>磁盘</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>磁盘图</source>
        <translation>Drive map</translation>
    </message>
    <message>
        <source>每格是磁盘上的一段，从左上角的开头按行排到右下角的末尾；鼠标停在格子上可看到它的位置、速度和检测结果。</source>
        <translation>Each cell is one stretch of the drive, row by row from the start at the top left to the end at the bottom right; point at a cell to see where it is, its speed and what was found.</translation>
    </message>
    <message>
        <source>速度曲线</source>
        <translation>Speed curve</translation>
    </message>
    <message>
        <source>详细文件测试</source>
        <translation>Block size test</translation>
    </message>
    <message>
        <source>块大小</source>
        <translation>Block size</translation>
    </message>
    <message>
        <source>结果列表</source>
        <translation>Result lines</translation>
    </message>
    <message numerus="yes">
        <source>（中间省略了 %1 行）</source>
        <translation>
            <numerusform>(%1 line left out here)</numerusform>
            <numerusform>(%1 lines left out here)</numerusform>
        </translation>
    </message>
    <message>
        <source>各段的位置数据</source>
        <translation>Where each stretch lies</translation>
    </message>
    <message>
        <source>起点（字节）</source>
        <translation>Start (bytes)</translation>
    </message>
    <message>
        <source>长度（字节）</source>
        <translation>Length (bytes)</translation>
    </message>
    <message>
        <source>写入 MB/s</source>
        <translation>Write MiB/s</translation>
    </message>
    <message>
        <source>读取 MB/s</source>
        <translation>Read MiB/s</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>完好</source>
        <translation>Good</translation>
    </message>
    <message>
        <source>原数据未能写回</source>
        <translation>Original data not restored</translation>
    </message>
    <message>
        <source>地址回绕（写到了别处）</source>
        <translation>Address wraps (written elsewhere)</translation>
    </message>
    <message>
        <source>读出全是零</source>
        <translation>Reads back as zeros</translation>
    </message>
    <message>
        <source>个别位变了</source>
        <translation>Some bits changed</translation>
    </message>
    <message>
        <source>读出的数据错乱</source>
        <translation>Reads back garbled</translation>
    </message>
    <message>
        <source>读不出</source>
        <translation>Unreadable</translation>
    </message>
    <message>
        <source>未触及</source>
        <translation>Untouched</translation>
    </message>
    <message>
        <source>真实容量</source>
        <translation>Real capacity</translation>
    </message>
    <message>
        <source>缓存结束</source>
        <translation>End of cache</translation>
    </message>
    <message>
        <source>读得特别慢</source>
        <translation>Reads far slower</translation>
    </message>
    <message>
        <source>慢（有写入 &lt; 3 MB/s，或读得特别慢）</source>
        <translation>Slow (a write under 3 MiB/s, or reads far slower)</translation>
    </message>
    <message>
        <source>%1 写入 %2 MB/s</source>
        <translation>%1 blocks: write %2 MiB/s</translation>
    </message>
    <message>
        <source>%1 读取 %2 MB/s</source>
        <translation>%1 blocks: read %2 MiB/s</translation>
    </message>
    <message>
        <source>正品：全部 %1 完好</source>
        <translation>Genuine: all %1 are good</translation>
    </message>
    <message>
        <source>正品：标称的 %1 是真的</source>
        <translation>Genuine: the claimed %1 are real</translation>
    </message>
    <message>
        <source>容量检测只做抽查；要确认每一处都完好，再运行%1</source>
        <translation>The capacity check only samples the drive; to know every part is good, also run: %1</translation>
    </message>
    <message>
        <source>正品：写满的 %1 全部读回无误</source>
        <translation>Genuine: all %1 written read back intact</translation>
    </message>
    <message>
        <source>全部 %1 完好</source>
        <translation>All %1 are good</translation>
    </message>
    <message>
        <source>全部 %1 都读得出</source>
        <translation>All %1 can be read</translation>
    </message>
    <message>
        <source>这项检测看不出容量是否虚标；要查虚标，请运行%1</source>
        <translation>This check cannot tell a fake capacity; for that, run: %1</translation>
    </message>
    <message>
        <source>虚标：标称 %1，只有 %2 是真的</source>
        <translation>Fake: only %2 of the claimed %1 are real</translation>
    </message>
    <message>
        <source>虚标：标称 %1，实际没有这么大</source>
        <translation>Fake: it holds less than the claimed %1</translation>
    </message>
    <message>
        <source>把保存的报告发给卖家退款；要继续用，就重新分区，只建一个不超过 %1 的分区</source>
        <translation>Send the saved report to the seller for a refund; to keep using the drive, repartition it to one partition of at most %1</translation>
    </message>
    <message>
        <source>保存报告发给卖家要求退款，别再用它存放文件</source>
        <translation>Save the report and send it to the seller for a refund, and keep no files on the drive</translation>
    </message>
    <message>
        <source>坏块：%1 读不出</source>
        <translation>Bad blocks: %1 unreadable</translation>
    </message>
    <message>
        <source>坏块：%1 存不住数据</source>
        <translation>Bad blocks: %1 do not keep their data</translation>
    </message>
    <message>
        <source>那里的文件可能已损坏：把要紧的文件拷出来，别再用它存重要的东西，报告可以发给卖家</source>
        <translation>Files there may be damaged: copy off what matters, keep nothing important on the drive, and send the report to the seller</translation>
    </message>
    <message>
        <source>出错：%1 的原数据未能写回</source>
        <translation>Error: the old data of %1 could not be written back</translation>
    </message>
    <message>
        <source>原数据保存在恢复记录中：先别拔下u盘，按结果列表里的命令把它写回</source>
        <translation>The old data is kept in the recovery record: leave the drive plugged in and run the command in the result list to write it back</translation>
    </message>
    <message>
        <source>已中止：还没有结论</source>
        <translation>Stopped: no answer yet</translation>
    </message>
    <message>
        <source>要得出结论，请再运行一次检测</source>
        <translation>Run the check again to get an answer</translation>
    </message>
    <message>
        <source>未能检测：%1</source>
        <translation>Not tested: %1</translation>
    </message>
    <message>
        <source>检测未完成：%1</source>
        <translation>The check did not finish: %1</translation>
    </message>
    <message>
        <source>没有说明原因</source>
        <translation>no reason was given</translation>
    </message>
    <message>
        <source>发现问题：%1</source>
        <translation>Problems found: %1</translation>
    </message>
    <message>
        <source>能用，但有 %1 读得特别慢</source>
        <translation>Usable, but %1 read very slowly</translation>
    </message>
    <message>
        <source>慢的地方常常是快要坏的地方：别用它长期存放重要文件</source>
        <translation>Slow places often fail next: do not keep important files on the drive for long</translation>
    </message>
</context>
<context>
    <name>measure</name>
    <message>
        <source>小文件操作性能不好。</source>
        <translation>Small files are slow.</translation>
    </message>
    <message>
        <source>小文件操作性能不错。</source>
        <translation>Small files are fast.</translation>
    </message>
    <message>
        <source>在u盘上运行Nubo等应用程序时，会不太流畅。</source>
        <translation>Programs such as Nubo will not run smoothly from the stick.</translation>
    </message>
    <message>
        <source>在u盘上运行Nubo等应用程序时，流畅。</source>
        <translation>Programs such as Nubo run smoothly from the stick.</translation>
    </message>
    <message>
        <source>普通文件操作性能不好。</source>
        <translation>Everyday file work is slow.</translation>
    </message>
    <message>
        <source>普通文件操作性能好。</source>
        <translation>Everyday file work is fast.</translation>
    </message>
    <message>
        <source>拷贝如媒体视频大文件操作性能不好。</source>
        <translation>Copying large files such as videos is slow.</translation>
    </message>
    <message>
        <source>拷贝如媒体视频大文件操作性能优秀。</source>
        <translation>Copying large files such as videos is very fast.</translation>
    </message>
    <message>
        <source>正在测试中请耐心等候...</source>
        <translation>Testing, please wait…</translation>
    </message>
    <message>
        <source>OpenFile Failed</source>
        <translation>Could not open the file</translation>
    </message>
    <message>
        <source>%1kFiles:WriteFile-%2M/s-ReadFile-%3M/s</source>
        <translation>%1 KiB blocks: write %2 MiB/s, read %3 MiB/s</translation>
    </message>
</context>
<context>
    <name>raw</name>
    <message>
        <source>权限不够（需要 root）</source>
        <translation>Permission denied (needs root)</translation>
    </message>
    <message>
        <source>设备已挂载，系统不允许写入</source>
        <translation>the device is mounted, so the system does not allow writes</translation>
    </message>
    <message>
        <source>设备是只读的</source>
        <translation>the device is read-only</translation>
    </message>
    <message>
        <source>找不到设备（可能已拔出）</source>
        <translation>device not found (unplugged?)</translation>
    </message>
    <message>
        <source>不是磁盘设备</source>
        <translation>not a disk device</translation>
    </message>
    <message>
        <source>设备不支持直接读写</source>
        <translation>the device does not support direct I/O</translation>
    </message>
    <message>
        <source>打开失败（%1）</source>
        <translation>open failed (%1)</translation>
    </message>
    <message>
        <source>设备已挂载，系统不允许直接写入（EBUSY）</source>
        <translation>the device is mounted, so the system does not allow direct writes (EBUSY)</translation>
    </message>
    <message>
        <source>写入不完整</source>
        <translation>short write</translation>
    </message>
    <message>
        <source>读写错误：%1</source>
        <translation>I/O error: %1</translation>
    </message>
    <message>
        <source>找不到 %1 所在的磁盘设备</source>
        <translation>No disk device found for %1</translation>
    </message>
    <message>
        <source>无法打开磁盘设备 %1：%2</source>
        <translation>Cannot open device %1: %2</translation>
    </message>
    <message>
        <source>磁盘设备 %1 上运行着当前系统，不能在它上面做%2</source>
        <translation>Device %1 holds the running system: no %2 on it</translation>
    </message>
    <message>
        <source>磁盘设备 %1 已不是开始检测时的那个u盘（被拔出或换过），后面的检测没有进行，没有写入这个u盘</source>
        <translation>Device %1 is no longer the stick the run started on (unplugged or swapped): the remaining checks were not run and nothing was written to this stick</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>批量大小无效</source>
        <translation>invalid batch size</translation>
    </message>
    <message>
        <source>%1 位于被检测的磁盘 %2 上</source>
        <translation>%1 is on the drive under test, %2</translation>
    </message>
    <message>
        <source>是符号链接</source>
        <translation>is a symbolic link</translation>
    </message>
    <message>
        <source>不是 root 所有的普通文件</source>
        <translation>not a regular file owned by root</translation>
    </message>
    <message>
        <source>文件不完整</source>
        <translation>file is incomplete</translation>
    </message>
    <message>
        <source>标识不符</source>
        <translation>wrong magic</translation>
    </message>
    <message>
        <source>版本不符</source>
        <translation>wrong version</translation>
    </message>
    <message>
        <source>记录头校验和不符</source>
        <translation>header checksum mismatch</translation>
    </message>
    <message>
        <source>记录头内容无效</source>
        <translation>invalid header</translation>
    </message>
    <message>
        <source>区域表校验和不符</source>
        <translation>region table checksum mismatch</translation>
    </message>
    <message>
        <source>区域 %1 超出磁盘范围</source>
        <translation>region %1 lies beyond the drive</translation>
    </message>
    <message>
        <source>区域表内容无效</source>
        <translation>invalid region table</translation>
    </message>
    <message>
        <source>数据校验和不符</source>
        <translation>data checksum mismatch</translation>
    </message>
    <message>
        <source>没有安全的地方存放恢复记录（%1），未写入任何数据</source>
        <translation>No safe place for the recovery record (%1); nothing was written</translation>
    </message>
    <message>
        <source>系统拒绝写入磁盘设备 %1：%2，检测已停止</source>
        <translation>The system refused a write to device %1: %2; the check stopped</translation>
    </message>
    <message>
        <source>无法写入恢复记录 %1（%2），检测已停止</source>
        <translation>Cannot write the recovery record %1 (%2); the check stopped</translation>
    </message>
    <message>
        <source>内存不足，无法进行%1</source>
        <translation>Out of memory: cannot run the %1</translation>
    </message>
    <message>
        <source>恢复记录 %1 无效（%2），恢复记录已保留</source>
        <translation>Recovery record %1 is invalid (%2); the record is kept</translation>
    </message>
    <message>
        <source>恢复记录 %1 无效（%2），未写入任何数据，已保留</source>
        <translation>Recovery record %1 is invalid (%2); nothing was written, the record is kept</translation>
    </message>
    <message>
        <source>磁盘 %1 不在，上次中断的检测留下的数据尚未恢复；插回后运行 %2</source>
        <translation>Drive %1 is not there, so the data left by the interrupted check is not restored yet; plug it back in and run %2</translation>
    </message>
    <message>
        <source>磁盘 %1 不是恢复记录 %2 所记的磁盘，未写入任何数据，恢复记录已保留</source>
        <translation>Drive %1 is not the drive that recovery record %2 belongs to; nothing was written, the record is kept</translation>
    </message>
    <message>
        <source>无法打开磁盘设备 %1：%2，上次中断的检测留下的数据尚未恢复</source>
        <translation>Cannot open device %1: %2; the data left by the interrupted check is not restored yet</translation>
    </message>
    <message>
        <source>内存不足，无法恢复 %1</source>
        <translation>Out of memory: cannot restore %1</translation>
    </message>
    <message>
        <source>无法读取 %1 偏移 %2 字节（%3），未写入任何数据，恢复记录已保留</source>
        <translation>Cannot read %1 at offset %2 bytes (%3); nothing was written, the record is kept</translation>
    </message>
    <message>
        <source>%1 偏移 %2 字节处的数据在检测中断后已被改写，未写入任何数据，恢复记录已保留：%3</source>
        <translation>The data of %1 at offset %2 bytes changed after the check was interrupted; nothing was written, the record is kept: %3</translation>
    </message>
    <message>
        <source>%1 偏移 %2 字节的原数据无法写回（%3），恢复记录已保留</source>
        <translation>Could not write back the original data of %1 at offset %2 bytes (%3); the record is kept</translation>
    </message>
    <message>
        <source>%1 偏移 %2 字节：写回后无法刷新磁盘缓存（%3），恢复记录已保留</source>
        <translation>%1 at offset %2 bytes: could not flush the drive&apos;s cache after writing back (%3); the record is kept</translation>
    </message>
    <message>
        <source>%1 偏移 %2 字节写回后读出的数据与原数据不同，恢复记录已保留：%3</source>
        <translation>%1 at offset %2 bytes does not match the original data after writing back; the record is kept: %3</translation>
    </message>
    <message>
        <source>无法启动守护进程（%1），未写入任何数据</source>
        <translation>Could not start the guardian (%1); nothing was written</translation>
    </message>
    <message>
        <source>没有需要恢复的数据</source>
        <translation>Nothing to restore</translation>
    </message>
    <message>
        <source>%1、%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>报告已写入 %1</source>
        <translation>Report written to %1</translation>
    </message>
    <message>
        <source>报告未能写入 %1（%2）</source>
        <translation>Report not written to %1 (%2)</translation>
    </message>
    <message>
        <source>找不到 %1 所在的磁盘设备（%2）</source>
        <translation>No disk device found for %1 (%2)</translation>
    </message>
    <message>
        <source>没有已挂载的 U 盘</source>
        <translation>No mounted USB sticks</translation>
    </message>
    <message>
        <source>目标</source>
        <translation>Target</translation>
    </message>
    <message>
        <source>容量</source>
        <translation>Capacity</translation>
    </message>
    <message>
        <source>挂载点</source>
        <translation>Mount point</translation>
    </message>
    <message>
        <source>%1和%2</source>
        <translation>%1 and %2</translation>
    </message>
    <message>
        <source>数据恢复</source>
        <translation>data recovery</translation>
    </message>
    <message>
        <source>找不到 korvane-raw（它应与本程序放在同一文件夹中），%1没有进行</source>
        <translation>korvane-raw not found (it belongs in the same folder as this program); %1 not run</translation>
    </message>
    <message>
        <source>找不到 pkexec，无法取得 root 权限，%1没有进行</source>
        <translation>pkexec not found, so root rights cannot be asked for; %1 not run</translation>
    </message>
    <message>
        <source>无法启动 korvane-raw（%1），%2没有进行</source>
        <translation>Could not start korvane-raw (%1); %2 not run</translation>
    </message>
    <message>
        <source>授权已取消，%1没有进行，磁盘未被写入</source>
        <translation>Authorisation cancelled; %1 not run, nothing written to the drive</translation>
    </message>
    <message>
        <source>未获授权（无权限或没有可用的身份验证程序），%1没有进行，磁盘未被写入</source>
        <translation>Not authorised (no permission, or no authentication agent running); %1 not run, nothing written to the drive</translation>
    </message>
    <message>
        <source>korvane-raw 意外结束（信号 %1）</source>
        <translation>korvane-raw ended unexpectedly (signal %1)</translation>
    </message>
    <message>
        <source>这个版本的 korvane-raw 还不支持黑块检测，黑块检测没有进行</source>
        <translation>This korvane-raw cannot run the capacity check yet; capacity check not run</translation>
    </message>
    <message>
        <source>korvane-raw 不认识这个命令（与本程序的版本不符），%1没有进行</source>
        <translation>korvane-raw does not know this command (its version does not match this program&apos;s); %1 not run</translation>
    </message>
    <message>
        <source>korvane-raw 以未知状态 %1 结束</source>
        <translation>korvane-raw ended with unknown status %1</translation>
    </message>
    <message>
        <source>          --continue   接着上次停止的全盘写满校验做（已写入的先抽查）
</source>
        <translation>          --continue   go on with the fill and verify that was stopped last time
                       (what it wrote is spot-checked first)
</translation>
    </message>
    <message>
        <source>          --fresh      删除上次留下的填充文件，重新开始
                       （有上次留下的填充文件而两者都没给时，什么也不写）
</source>
        <translation>          --fresh      delete the fill files left last time and start again
                       (if files are left and neither option is given, nothing is written)
</translation>
    </message>
    <message>
        <source>      korvane-raw [--gui] repair          恢复上次中断的检测留下的数据
</source>
        <translation>      korvane-raw [--gui] repair          restore the data an interrupted check left behind
</translation>
    </message>
    <message>
        <source>      korvane-raw identify 路径|设备      显示磁盘是什么：厂商、型号、VID:PID、序列号、
                                       USB 版本和连接速度、总线路径、块设备（不需要 root）
</source>
        <translation>      korvane-raw identify PATH|DEVICE    show what the drive is: maker, model, VID:PID, serial,
                                       USB version and link speed, bus path, block device
                                       (no root needed)
</translation>
    </message>
    <message>
        <source>      korvane-raw list                    列出 Korvane 会提供测试的 U 盘（已挂载的可移动磁盘，
                                       不含系统盘），每行一个：挂载点、设备、卷标、文件系统、
                                       容量、厂商和型号，以制表符分隔（不需要 root）
</source>
        <translation>      korvane-raw list                    list the USB sticks Korvane offers to test (mounted
                                       removable drives, never the system drive), one per line:
                                       mount point, device, label, file system, capacity, maker
                                       and model, separated by tabs (no root needed)
</translation>
    </message>
    <message>
        <source>      korvane-raw history [--csv] [序列号|路径]
                                       显示调用者的 U 盘历史：每支 U 盘测过几次、最近一次；
                                       给出序列号或路径时列出那支 U 盘的每一次测试和变化
                                       （--csv：CSV 格式；不需要 root）
</source>
        <translation>      korvane-raw history [--csv] [SERIAL|PATH]
                                       your stick history: how often each stick was tested,
                                       and when it was last tested; with a serial or path, every
                                       run of that stick and what changed (--csv: as CSV; no
                                       root needed)
</translation>
    </message>
    <message>
        <source>      korvane-raw --help | --version
</source>
        <translation>      korvane-raw --help | --version
</translation>
    </message>
    <message>
        <source>--gui：按 Korvane 窗口的行协议输出（&quot;L 文本&quot;、&quot;P 进度&quot; 以及画磁盘图用的 D、R、E、S、O、V），
       标准输入收到 stop 或关闭时停止。
</source>
        <translation>--gui: speak the Korvane window&apos;s line protocol (&quot;L text&quot;, &quot;P progress&quot; and, for the drive
       map, D, R, E, S, O, V); stop when standard input reads stop or is closed.
</translation>
    </message>
    <message>
        <source>--report 文件：检测结束后写一份报告（概要、每一行结果、各段的位置、速度和结果）：
       JSON 格式；文件名以 .html 结尾时写成 HTML（图在文件里），同名的 .json 放在旁边。
       经 sudo 或 pkexec 运行时，报告以调用者的身份写入。
</source>
        <translation>--report FILE: after the checks, write a report (summary, every result line, and where each
       stretch is, its speed and result) as JSON; a name ending in .html gets HTML with the
       pictures inside, and a .json of the same name beside it. Under sudo or pkexec, the
       report is written as the user who ran it.
</translation>
    </message>
    <message>
        <source>--no-history：不把这次检测记入历史。不给时，检测结果记入调用者的历史
       （$XDG_DATA_HOME/korvane/history.sqlite3），以调用者的身份写入。
</source>
        <translation>--no-history: keep this run out of the history. Without it, the results go into your
       history ($XDG_DATA_HOME/korvane/history.sqlite3), written as you, not as root.
</translation>
    </message>
    <message>
        <source>--lang zh|en：用这种语言输出（窗口传入它自己的语言）；不给时跟随调用者的区域设置
       （LANGUAGE、LC_ALL、LC_MESSAGES、LANG）。
</source>
        <translation>--lang zh|en: speak this language (the window passes its own); without it, your locale
       decides (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
</translation>
    </message>
    <message>
        <source>
退出状态：
  0  检测的空间全部完好；没有需要恢复的数据
  1  发现坏块或虚标容量，全盘写满校验读回的数据有误或写入出错，或有恢复未能完成
  2  命令或选项不对
  3  无法进行：找不到设备、被拒绝、没有安全的地方存放恢复记录、不是 root；
     全盘写满校验：系统盘、只读、空间不足、同名文件夹不是 Korvane 的、
     有上次留下的填充文件未作选择、u盘中途不见了
  4  按要求停止；当前一步已先恢复（全盘写满校验的填充文件留着，可以 --continue）
  5  有数据无法写回：已另行保存，见输出
几项一起做时，退出状态取其中数字最大的一个；报告写不成时另有一行说明，退出状态不变。
</source>
        <translation>
Exit status:
  0  all the space checked is good; nothing to restore
  1  bad blocks or fake capacity found, fill and verify read back wrong data or a write
     failed, or a repair did not finish
  2  wrong command or option
  3  cannot run: device not found, refused, no safe place for the recovery record, not root;
     fill and verify: system drive, read-only, too little space, a folder of that name
     that Korvane did not make, fill files left from last time and no choice made, or the
     stick went away during the run
  4  stopped as asked; the current step was restored first (fill and verify keeps its
     fill files; go on with --continue)
  5  some data could not be written back: it was saved elsewhere, see the output
With several checks, the exit status is the highest of theirs; a report that cannot be
written gets a line of its own and does not change the exit status.
</translation>
    </message>
    <message>
        <source>几支u盘一起测：检测命令后给出几个路径或设备
       （korvane-raw capacity /dev/sdb /dev/sdc；verify 给各自挂载的路径，
       --limit 对每支都适用），只需授权一次；
       每支u盘在自己的进程里检测，一支卡住或拔出只结束它自己；
       每行前面标出是哪支u盘（设备 · 序列号 · VID:PID · USB 端口），
       退出状态取其中最坏的一个。--report 文件夹：每支u盘的报告和一份批量报告
       （batch.html、batch.csv、batch.json）写进这个已有的文件夹。
       --gui 时第 n 支（从 0 数起）的每条消息前加 &quot;@n &quot;，
       它结束时发 &quot;@n X 退出状态&quot;；标准输入的 &quot;stop n&quot; 只停止第 n 支。
</source>
        <translation>Several sticks at once: give several paths or devices after the check
       (korvane-raw capacity /dev/sdb /dev/sdc; verify takes each stick&apos;s mounted path,
       and --limit applies to each); one authorisation for all;
       each stick runs in its own process, so one that hangs or is unplugged stops only itself;
       every line starts with the stick it is about (device · serial number · VID:PID · USB port),
       and the exit status is the worst of them. --report FOLDER: each stick&apos;s report and a batch
       report (batch.html, batch.csv, batch.json) go into that folder, which must exist.
       With --gui every message about stick n (counted from 0) starts with &quot;@n &quot;,
       and its last is &quot;@n X status&quot;; &quot;stop n&quot; on standard input stops stick n alone.
</translation>
    </message>
    <message>
        <source>          --pace 写,读,缓存,缓存写
                       预计的速度（MB/s）和u盘缓存的大小（MB），只用来估计剩余时间
</source>
        <translation>          --pace W,R,C,CW
                       the expected speeds (MB/s of 10^6 bytes) and the size of the
                       stick&apos;s cache (MB), used only to estimate the time left
</translation>
    </message>
    <message>
        <source>%1 上次中断的检测留下的数据尚未恢复，恢复记录已保留；关闭使用它的程序后运行 %2</source>
        <translation>The data an interrupted check left on %1 is not restored yet and the record is kept; close the programs using it, then run %2</translation>
    </message>
    <message>
        <source>重新挂载记录 %1 无效（%2），未照它挂载任何东西，已保留</source>
        <translation>Mount note %1 is invalid (%2); nothing was mounted from it, and it is kept</translation>
    </message>
    <message>
        <source>%1 的数据还没有全部写回，暂不重新挂载它</source>
        <translation>Not all of the data of %1 is back yet, so it is not mounted again for now</translation>
    </message>
    <message>
        <source>%1 不在，它原来的挂载文件夹已重新开放；插回后桌面会重新挂载它</source>
        <translation>%1 is not there; its mount folder is free again, and the desktop mounts it when it is plugged back in</translation>
    </message>
    <message>
        <source>
第一次写入磁盘设备前，u盘的文件系统先卸载（挂载文件夹在这期间不能写入），
别的程序就无法同时写它；检测结束后在原处、按原来的方式重新挂载。
有程序正在使用u盘时（打开着上面的文件、终端停在上面的文件夹里）什么也不写，
并列出这些程序。
每一步写入前，该步的原数据先写入系统盘上的恢复记录（/var/lib/korvane）；
进程意外结束时，守护进程或下一次 repair 会把它写回，并重新挂载u盘。需要 root。
Ctrl+C、SIGTERM、SIGHUP：做完并恢复当前一步后结束。
</source>
        <translation>
Before the first write to the device, the stick&apos;s file system is unmounted (its mount folder
cannot be written to meanwhile), so that no other program can write to the stick at the same
time; afterwards it is mounted again where and as it was. While a program is using the stick
(has one of its files open, or a terminal is in one of its folders), nothing is written, and
the programs are named.
Before each step writes, the step&apos;s original data is saved in a recovery record on the system
drive (/var/lib/korvane); if the process ends unexpectedly, the guardian or the next repair
writes it back and mounts the stick again. Needs root.
Ctrl+C, SIGTERM, SIGHUP: finish and restore the current step, then stop.
</translation>
    </message>
    <message>
        <source>--desktop-mounts（与 --gui 一起）：u盘由桌面的磁盘服务管理时，请窗口通过它卸载
       和重新挂载u盘（&quot;U&quot;、&quot;M&quot;，窗口在标准输入上回答 yes 或 no）。
</source>
        <translation>--desktop-mounts (with --gui): where the desktop&apos;s disk service manages the stick, ask the
       window to unmount it and mount it again through that service (&quot;U&quot;, &quot;M&quot;; the window
       answers yes or no on standard input).
</translation>
    </message>
    <message>
        <source>用法：korvane-raw [--gui] 检测[+检测…] 路径|设备… [--report 文件]
  对路径所在的 U 盘（或磁盘设备本身）做一项或几项检测；几项用 + 连起来
  （例如 capacity+scan），只需授权一次，按下面的顺序进行；前一项被停止或有数据
  未能写回时，后面的不再进行。检测：
</source>
        <translation>Usage: korvane-raw [--gui] CHECK[+CHECK…] PATH|DEVICE… [--report FILE]
  runs one or more checks on the stick that holds PATH (or on DEVICE itself); join several
  with + (for example capacity+scan): you authorise once, and they run in the order below;
  if one is stopped or leaves data not written back, the rest do not run. The checks:
</translation>
    </message>
    <message>
        <source>  verify 的选项：
</source>
        <translation>  Options of verify:
</translation>
    </message>
    <message>
        <source>  scan          坏块检测：每个 MiB 先存下原数据，写入图案、读回比较，再写回原数据；
                先抽查真实容量，虚标容量的 U 盘只测试真实的部分
</source>
        <translation>  scan          bad block scan: for each MiB, saves its data, writes a pattern, reads it back,
                then writes the data back; a quick capacity check runs first, so on a fake
                stick only its real part is scanned
</translation>
    </message>
    <message>
        <source>  capacity      黑块检测：检查 U 盘是否虚标容量，找出真实容量
</source>
        <translation>  capacity      capacity check: whether the stick fakes its capacity, and how much is real
</translation>
    </message>
    <message>
        <source>  verify [--limit MB] [--continue|--fresh]
                全盘写满校验：先做黑块检测，再用填充文件写满路径所在文件系统的可用空间
                （留少量给文件系统），全部读回校验，给出出错在磁盘上的位置和速度，
                最后删除填充文件；只接受路径
</source>
        <translation>  verify [--limit MiB] [--continue|--fresh]
                fill and verify: a capacity check first, then fills the free space of PATH&apos;s
                file system with files (leaving a little free) and reads them all back; shows
                where on the stick the errors are and how fast it went, then deletes the
                files; PATH only
</translation>
    </message>
    <message>
        <source>  read-scan     只读扫描：把整个 U 盘读一遍，不写入任何数据，标出读不出的地方和特别慢的
                地方（U 盘挂载着也可以做）
</source>
        <translation>  read-scan     read-only scan: reads the whole stick once and writes nothing; marks where it
                cannot be read and where it reads far slower (the stick may stay mounted)
</translation>
    </message>
    <message>
        <source>恢复记录 %1 已删除，但删除未能刷新到磁盘（%2）；若系统此时崩溃，下次修复会再次找到它</source>
        <translation>Recovery record %1 is removed, but the removal could not be flushed to disk (%2); should the system crash now, the next repair finds it again</translation>
    </message>
    <message>
        <source>          --limit MB   最多写入这么多（1 MB = 1048576 字节）
</source>
        <translation>          --limit MiB  write at most this much (1 MiB = 1048576 bytes)
</translation>
    </message>
    <message>
        <source>          --remove     只删除上次留下的填充文件，不做校验
</source>
        <translation>          --remove     only remove the fill files left last time, check nothing
</translation>
    </message>
</context>
<context>
    <name>read_scan</name>
    <message>
        <source>读出的数据不全</source>
        <translation>the read came back short</translation>
    </message>
    <message>
        <source>只读扫描：已读 %1 / %2 MiB，%3 MB/s</source>
        <translation>Read-only scan: %1 of %2 MiB read, %3 MiB/s</translation>
    </message>
    <message>
        <source>只读扫描：再读一遍慢的地方（%1 / %2 MiB）</source>
        <translation>Read-only scan: reading the slow parts again (%1 of %2 MiB)</translation>
    </message>
    <message>
        <source>第 %1 MiB（偏移 %2 字节）读不出：%3</source>
        <translation>MiB %1 (offset %2 bytes) cannot be read: %3</translation>
    </message>
    <message>
        <source>第 %1 MiB 读得特别慢：%2 MB/s（整个 U 盘的中位数 %3 MB/s）</source>
        <translation>MiB %1 reads far slower: %2 MiB/s (median for the stick: %3 MiB/s)</translation>
    </message>
    <message>
        <source>第 %1–%2 MiB 读得特别慢：最慢 %3 MB/s（整个 U 盘的中位数 %4 MB/s）</source>
        <translation>MiB %1–%2 read far slower: down to %3 MiB/s (median for the stick: %4 MiB/s)</translation>
    </message>
    <message>
        <source>只读扫描已停止：读了 %2 MiB 中的 %1 MiB</source>
        <translation>Read-only scan stopped: %1 of %2 MiB read</translation>
    </message>
    <message>
        <source>只读扫描在第 %1 MiB 中止：%2；U 盘已拔出或不再响应</source>
        <translation>Read-only scan ended at MiB %1: %2; the stick was unplugged or stopped answering</translation>
    </message>
    <message>
        <source>内存不足，%1没有进行</source>
        <translation>Out of memory; %1 not run</translation>
    </message>
    <message numerus="yes">
        <source>另有 %1 个 MiB 读不出，U 盘图上都标出来了</source>
        <translation>
            <numerusform>%1 more MiB cannot be read; the map shows them all</numerusform>
            <numerusform>%1 more MiB cannot be read; the map shows them all</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 MiB 全部读得出，没有特别慢的地方；读取速度中位数 %2 MB/s</source>
        <translation>All %1 MiB can be read, none far slower than the rest; median read speed %2 MiB/s</translation>
    </message>
    <message>
        <source>%2 MiB 中有 %1 MiB 读不出（第一个是第 %3 MiB：%4）；那里的文件已经损坏，请尽快把其余文件复制出来</source>
        <translation>%1 of %2 MiB cannot be read (the first is MiB %3: %4); files there are damaged, so copy the other files off the stick soon</translation>
    </message>
    <message numerus="yes">
        <source>%1 处读得特别慢（第一处从第 %2 MiB 起），共 %3 MiB，最慢 %4 MB/s（中位数 %5 MB/s）；U 盘变慢常是快要损坏的先兆，请备份重要文件</source>
        <translation>
            <numerusform>%1 stretch reads far slower (from MiB %2), %3 MiB in all, down to %4 MiB/s (median %5 MiB/s); a stick that slows down often fails soon, so back up what matters</numerusform>
            <numerusform>%1 stretches read far slower (the first from MiB %2), %3 MiB in all, down to %4 MiB/s (median %5 MiB/s); a stick that slows down often fails soon, so back up what matters</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>res</name>
    <message>
        <source>卷标：</source>
        <translation>Label:</translation>
    </message>
    <message>
        <source>文件系统：</source>
        <translation>File system:</translation>
    </message>
    <message>
        <source>可用空间：</source>
        <translation>Free space:</translation>
    </message>
    <message>
        <source>容量：</source>
        <translation>Capacity:</translation>
    </message>
    <message>
        <source>设备：</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>单击以上网址进入
Halvorin首页</source>
        <translation>Click the address above for
Halvorin&apos;s home page</translation>
    </message>
    <message>
        <source>请选择u盘要进行的文件类型测试</source>
        <translation>Choose the tests to run</translation>
    </message>
    <message>
        <source>微小琐碎文件</source>
        <translation>Tiny files</translation>
    </message>
    <message>
        <source>应用程序文件操作</source>
        <translation>Program files</translation>
    </message>
    <message>
        <source>普通文件拷贝</source>
        <translation>Everyday copying</translation>
    </message>
    <message>
        <source>媒体视频等大文件</source>
        <translation>Large media files</translation>
    </message>
    <message>
        <source>坏块和黑块检测</source>
        <translation>Bad block and capacity checks</translation>
    </message>
    <message>
        <source>选择测试</source>
        <translation>Run tests</translation>
    </message>
    <message>
        <source>取消退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>详细文件测试</source>
        <translation>Block size test</translation>
    </message>
    <message>
        <source>放大查看</source>
        <translation>Enlarge</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>Korvane</source>
        <translation>Korvane</translation>
    </message>
    <message>
        <source>历史：</source>
        <translation>History:</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Korvane 版本 %1</source>
        <translation>Korvane version %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关于 Korvane</source>
        <translation>About Korvane</translation>
    </message>
    <message>
        <source>关于 Korvane(&amp;A)...</source>
        <translation>&amp;About Korvane...</translation>
    </message>
</context>
<context>
    <name>scan</name>
    <message>
        <source>测试u盘的%1M</source>
        <translation>Scanning MiB %1 of the stick</translation>
    </message>
    <message>
        <source>写回后读出的数据与原数据不同</source>
        <translation>does not match the original after writing back</translation>
    </message>
    <message>
        <source>第%1M（%2 偏移 %3 字节）的原数据无法写回（%4），已保存到 %5</source>
        <translation>Could not write back the original data of MiB %1 (%2 at offset %3 bytes) (%4); saved to %5</translation>
    </message>
    <message>
        <source>第%1M（%2 偏移 %3 字节）的原数据无法写回（%4），也未能保存到 %5（%6）</source>
        <translation>Could not write back the original data of MiB %1 (%2 at offset %3 bytes) (%4), nor save it to %5 (%6)</translation>
    </message>
    <message>
        <source>完好的磁盘容量%1M</source>
        <translation>Bad block scan finished: %1 MiB good</translation>
    </message>
    <message>
        <source>检测已中止：已测试%1M，其中完好%2M</source>
        <translation>Bad block scan stopped: %1 MiB scanned, %2 MiB of it good</translation>
    </message>
    <message>
        <source>检测未完成：已测试%1M，其中完好%2M</source>
        <translation>Bad block scan not finished: %1 MiB scanned, %2 MiB of it good</translation>
    </message>
    <message>
        <source>检测中断：未能写回的原数据保存在恢复记录 %1 中，磁盘恢复正常后请运行 %2 写回</source>
        <translation>Bad block scan interrupted: the original data not yet written back is kept in recovery record %1; once the drive works again, run %2 to write it back</translation>
    </message>
    <message>
        <source>坏块检测：先抽查u盘的真实容量</source>
        <translation>Bad block scan: first a quick check of the stick&apos;s real capacity</translation>
    </message>
    <message>
        <source>坏块检测只测试黑块检测找到的实际容量：前%1M（标称%2M，其余是虚标的容量）</source>
        <translation>The bad block scan covers only the real capacity the capacity check found: the first %1 MiB (claimed %2 MiB; the rest is fake)</translation>
    </message>
    <message>
        <source>坏块检测前的抽查发现这是虚标容量的u盘：实际容量约%1M，标称%2M（%3）；坏块检测只测试前%1M</source>
        <translation>The quick check before the scan found that the stick fakes its capacity: real capacity about %1 MiB, claimed %2 MiB (%3); the bad block scan covers only the first %1 MiB</translation>
    </message>
    <message>
        <source>完好的磁盘容量%1M（只测了实际容量%2M；标称%3M的其余部分是虚标的）</source>
        <translation>Bad block scan finished: %1 MiB good (only the real %2 MiB was scanned; the rest of the claimed %3 MiB is fake)</translation>
    </message>
</context>
<context>
    <name>station</name>
    <message>
        <source>USB %1</source>
        <translation>USB %1</translation>
    </message>
    <message>
        <source>磁盘设备 %1 正由另一个 Korvane 检测：这支u盘没有检测，没有写入</source>
        <translation>Disk device %1 is being tested by another Korvane: this stick was not tested, nothing was written</translation>
    </message>
    <message>
        <source>无法确认磁盘设备 %1 没有被另一个 Korvane 检测（%2）：这支u盘没有检测，没有写入</source>
        <translation>Could not make sure that no other Korvane is testing disk device %1 (%2): this stick was not tested, nothing was written</translation>
    </message>
    <message>
        <source>序列号 %1 与 %2 相同：假货常共用一个序列号</source>
        <translation>Serial number %1 is the same as %2&apos;s: fakes often share one</translation>
    </message>
    <message>
        <source>这支u盘的检测进程意外结束（信号 %1）；改动过的数据由守护进程写回，否则下次启动 korvane-raw 时写回</source>
        <translation>This stick&apos;s test process ended unexpectedly (signal %1); its guardian writes back whatever it changed, or else the next start of korvane-raw does</translation>
    </message>
    <message>
        <source>无法为这支u盘启动检测进程（%1），没有写入</source>
        <translation>Could not start a test process for this stick (%1); nothing was written</translation>
    </message>
    <message>
        <source>结束，退出状态 %1</source>
        <translation>finished, exit status %1</translation>
    </message>
    <message>
        <source>多盘测试报告</source>
        <translation>Batch test report</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>u盘</source>
        <translation>Stick</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>VID:PID</source>
        <translation>VID:PID</translation>
    </message>
    <message>
        <source>USB 端口</source>
        <translation>USB port</translation>
    </message>
    <message>
        <source>厂商和型号</source>
        <translation>Maker and model</translation>
    </message>
    <message>
        <source>声称容量</source>
        <translation>Claimed capacity</translation>
    </message>
    <message>
        <source>真实容量</source>
        <translation>Real capacity</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>写入速度</source>
        <translation>Write speed</translation>
    </message>
    <message>
        <source>读取速度</source>
        <translation>Read speed</translation>
    </message>
    <message>
        <source>坏块</source>
        <translation>Bad blocks</translation>
    </message>
    <message>
        <source>退出状态</source>
        <translation>Exit status</translation>
    </message>
    <message>
        <source>最后一行</source>
        <translation>Last line</translation>
    </message>
    <message>
        <source>磁盘图</source>
        <translation>Drive map</translation>
    </message>
    <message>
        <source>序列号重复</source>
        <translation>Serial number shared</translation>
    </message>
    <message>
        <source>点击列标题排序。</source>
        <translation>Click a column&apos;s heading to sort by it.</translation>
    </message>
    <message>
        <source>这支u盘的报告</source>
        <translation>This stick&apos;s report</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>ui</name>
    <message>
        <source>u盘信息</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>u盘测试</source>
        <translation>Tests</translation>
    </message>
    <message>
        <source>磁盘图</source>
        <translation>Drive map</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Language / 语言</source>
        <translation>Language / 语言</translation>
    </message>
    <message>
        <source>跟随桌面的语言</source>
        <translation>Follow the desktop</translation>
    </message>
    <message>
        <source>下次启动 Korvane 时使用所选的语言。</source>
        <translation>Korvane uses the chosen language from its next start.</translation>
    </message>
    <message>
        <source>数据恢复的结果：</source>
        <translation>Restoring the data:</translation>
    </message>
    <message>
        <source>测试 U 盘：驱动器信息、四种日常文件操作的速度、块大小测速、坏块和黑块检测。
Korvane tests the USB flash drive that holds PATH (its mount point or any folder on it).
Without PATH it tests the stick it is started from; started from anywhere else (installed, for instance) it offers the plugged-in sticks, or waits for one. It never tests the system disk.
Qt 的选项照常可用 (Qt&apos;s own options work as usual), e.g. -platform xcb|wayland, -display :0.</source>
        <translation>Korvane tests the USB flash drive that holds PATH (its mount point or any folder on it): the drive&apos;s details, the speed of four everyday kinds of file work, speed by block size, a bad block scan and a capacity check.
Without PATH it tests the stick it was started from; started from anywhere else (installed, for example) it offers the plugged-in sticks, or waits for one. It never tests the system disk.
Qt&apos;s own options work as usual, e.g. -platform xcb|wayland, -display :0.</translation>
    </message>
    <message>
        <source>显示此帮助并退出 (show this help and end)</source>
        <translation>show this help and exit</translation>
    </message>
    <message>
        <source>显示版本并退出 (show the version and end)</source>
        <translation>show the version and exit</translation>
    </message>
    <message>
        <source>要测试的 U 盘上的文件夹或挂载点 (a folder on the stick to test, or its mount point)</source>
        <translation>a folder on the stick to test, or its mount point</translation>
    </message>
    <message>
        <source>%1: %2
用 “%1 --help” 查看可用的选项 (see %1 --help).
</source>
        <translation>%1: %2
See &quot;%1 --help&quot; for the options.
</translation>
    </message>
    <message>
        <source>%1: 只能给出一个路径 (one PATH only): &apos;%2&apos;.
用 “%1 --help” 查看可用的选项 (see %1 --help).
</source>
        <translation>%1: one PATH only: &apos;%2&apos;.
See &quot;%1 --help&quot; for the options.
</translation>
    </message>
    <message>
        <source>%1: 找不到 (no such file or folder) &apos;%2&apos;: %3
用 “%1 --help” 查看用法 (see %1 --help).
</source>
        <translation>%1: no such file or folder &apos;%2&apos;: %3
See &quot;%1 --help&quot; for how to use it.
</translation>
    </message>
    <message>
        <source>U 盘 %1</source>
        <translation>USB drive %1</translation>
    </message>
    <message>
        <source>U 盘 %1（%2）</source>
        <translation>USB drive %1 (%2)</translation>
    </message>
    <message>
        <source>无法在%1的根目录里建立测试用的工作文件：%2。
请换一个 U 盘，或者由能写入它的用户运行 Korvane。</source>
        <translation>Could not create the test&apos;s work file in the top folder of %1: %2.
Use another stick, or run Korvane as a user who can write to it.</translation>
    </message>
    <message>
        <source>%1 没有挂载。请先挂载它（例如在文件管理器里打开它），再启动 Korvane。</source>
        <translation>%1 is not mounted. Mount it first (for example by opening it in the file manager), then start Korvane.</translation>
    </message>
    <message>
        <source>找不到“%1”（%2）。</source>
        <translation>&quot;%1&quot; not found (%2).</translation>
    </message>
    <message>
        <source>“%1”在系统盘（%2）上。
Korvane 只测试 U 盘，不在系统盘上做测试。请给出 U 盘上的一个文件夹（例如它的挂载点），或者不带参数启动 Korvane，从插入的 U 盘中选择。</source>
        <translation>&quot;%1&quot; is on the system disk (%2).
Korvane tests USB drives only, never the system disk. Give a folder on the stick (its mount point, for example), or start Korvane without a path and choose from the sticks plugged in.</translation>
    </message>
    <message>
        <source>“%1”不在磁盘上（%2 文件系统没有磁盘设备），无法测试。请给出 U 盘上的一个文件夹。</source>
        <translation>&quot;%1&quot; is not on a disk (a %2 file system has no disk device), so it cannot be tested. Give a folder on the stick.</translation>
    </message>
    <message>
        <source>%1 在系统盘上，Korvane 不测试系统盘。</source>
        <translation>%1 is on the system disk; Korvane does not test the system disk.</translation>
    </message>
    <message>
        <source>U 盘 %1 已经不在了（可能已拔出）。</source>
        <translation>USB drive %1 is gone (unplugged?).</translation>
    </message>
    <message>
        <source>它是只读挂载的</source>
        <translation>it is mounted read-only</translation>
    </message>
    <message>
        <source>它是只读的</source>
        <translation>it is read-only</translation>
    </message>
    <message>
        <source>用户 %1 没有在那里写文件的权限（根目录属于 %2，权限 %3）</source>
        <translation>user %1 cannot write there (the top folder belongs to %2, permissions %3)</translation>
    </message>
    <message>
        <source>Korvane - Choose a USB Drive</source>
        <translation>Korvane - Choose a USB Drive</translation>
    </message>
    <message>
        <source>插着几个 U 盘，请选择要测试的一个：</source>
        <translation>Several USB drives are plugged in. Choose the one to test:</translation>
    </message>
    <message>
        <source>U 盘</source>
        <translation>USB drives</translation>
    </message>
    <message>
        <source>卷标</source>
        <translation>Label</translation>
    </message>
    <message>
        <source>容量</source>
        <translation>Capacity</translation>
    </message>
    <message>
        <source>文件系统</source>
        <translation>File system</translation>
    </message>
    <message>
        <source>厂商和型号</source>
        <translation>Maker and model</translation>
    </message>
    <message>
        <source>挂载点</source>
        <translation>Mount point</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Korvane - Insert a USB Drive</source>
        <translation>Korvane - Insert a USB Drive</translation>
    </message>
    <message>
        <source>请插入要测试的 U 盘</source>
        <translation>Plug in the USB drive to test</translation>
    </message>
    <message>
        <source>Korvane 不测试系统盘。插入 U 盘、桌面把它挂载后，测试会自动开始。</source>
        <translation>Korvane does not test the system disk. Once a stick is plugged in and the desktop has mounted it, the test starts by itself.</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>不是磁盘设备（%1）</source>
        <translation>not a disk device (%1)</translation>
    </message>
    <message>
        <source>测试结果</source>
        <translation>Test results</translation>
    </message>
    <message>
        <source>u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 %1）：勾选“全盘写满校验”后按“选择测试”，可以继续或删除</source>
        <translation>An unfinished fill and verify left its fill files on the stick (%1 written): tick &quot;Fill and verify&quot; and press &quot;Run tests&quot; to go on or delete them</translation>
    </message>
    <message>
        <source>还没有磁盘图。在“u盘测试”页运行坏块检测或黑块检测，这里会随检测一格一格地画出整个u盘。</source>
        <translation>No drive map yet. Run a bad block scan or a capacity check on the &quot;Tests&quot; page, and the whole stick is drawn here cell by cell as it is checked.</translation>
    </message>
    <message>
        <source>图例</source>
        <translation>Legend</translation>
    </message>
    <message>
        <source>概要</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>速度曲线</source>
        <translation>Speed curve</translation>
    </message>
    <message>
        <source>详细文件测试的速度</source>
        <translation>Block size test speeds</translation>
    </message>
    <message>
        <source>各位置的写入和读取速度</source>
        <translation>Write and read speed by place</translation>
    </message>
    <message>
        <source>详细文件测试：各种块大小</source>
        <translation>Block size test: each block size</translation>
    </message>
    <message>
        <source>%1K 的块，%2 %3k/s（%4 MB/s）</source>
        <translation>%1 KiB blocks: %2 %4 MiB/s (%3 KiB/s)</translation>
    </message>
    <message>
        <source>Korvane Drive Map</source>
        <translation>Korvane Drive Map</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>网页报告 (*.html);;JSON 数据 (*.json)</source>
        <translation>Web page report (*.html);;JSON data (*.json)</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>报告未能保存到 %1（%2）</source>
        <translation>The report was not saved to %1 (%2)</translation>
    </message>
    <message>
        <source>报告已保存：
%1</source>
        <translation>Report saved:
%1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>选择测试</source>
        <translation>Run tests</translation>
    </message>
    <message>
        <source>测试过程会比较慢请耐心等候</source>
        <translation>The tests take a while, please wait</translation>
    </message>
    <message>
        <source>同时不要按其它按钮，避免中断....</source>
        <translation>Please do not press any other button until they finish.</translation>
    </message>
    <message>
        <source>各位置的写入和读取速度（浅色：上次测试）</source>
        <translation>Write and read speed along the drive (faint: the last run)</translation>
    </message>
    <message>
        <source>历史：</source>
        <translation>History:</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Korvane 历史</source>
        <translation>Korvane history</translation>
    </message>
    <message>
        <source>筛选：</source>
        <translation>Filter:</translation>
    </message>
    <message>
        <source>序列号、型号、VID:PID…</source>
        <translation>Serial, model, VID:PID…</translation>
    </message>
    <message>
        <source>测试过的 U 盘</source>
        <translation>Sticks tested</translation>
    </message>
    <message>
        <source>这个 U 盘的每次测试</source>
        <translation>Every run of this stick</translation>
    </message>
    <message>
        <source>速度随时间的变化</source>
        <translation>Speed over time</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>没有测得的速度</source>
        <translation>No speeds measured</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>删除此 U 盘的历史…</source>
        <translation>Delete this stick&apos;s history…</translation>
    </message>
    <message>
        <source>导出历史</source>
        <translation>Export history</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>还没有任何历史记录</source>
        <translation>No history yet</translation>
    </message>
    <message>
        <source>警告：序列号重复</source>
        <translation>Warning: serial seen twice</translation>
    </message>
    <message>
        <source>这个 U 盘</source>
        <translation>this stick</translation>
    </message>
    <message numerus="yes">
        <source>删除 %1 的 %2 次测试记录？此操作不能撤销。</source>
        <translation>
            <numerusform>Delete %2 run of %1? This cannot be undone.</numerusform>
            <numerusform>Delete all %2 runs of %1? This cannot be undone.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>删除 %1（序列号 %2）的 %3 次测试记录？此操作不能撤销。</source>
        <translation>
            <numerusform>Delete %3 run of %1 (serial %2)? This cannot be undone.</numerusform>
            <numerusform>Delete all %3 runs of %1 (serial %2)? This cannot be undone.</numerusform>
        </translation>
    </message>
    <message>
        <source>未能导出到 %1（%2）</source>
        <translation>Could not export to %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>共 %1 个 U 盘</source>
        <translation>
            <numerusform>%1 stick</numerusform>
            <numerusform>%1 sticks</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>共 %1 个 U 盘，显示 %2 个</source>
        <translation>
            <numerusform>%1 stick, %2 shown</numerusform>
            <numerusform>%1 sticks, %2 shown</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已测试 %1 次
上次 %2</source>
        <translation>
            <numerusform>Tested %1 time
last %2</numerusform>
            <numerusform>Tested %1 times
last %2</numerusform>
        </translation>
    </message>
    <message>
        <source>标称容量变了</source>
        <translation>Claimed size changed</translation>
    </message>
    <message>
        <source>实际容量变了</source>
        <translation>Real size changed</translation>
    </message>
    <message>
        <source>新增坏块 %1 MiB</source>
        <translation>%1 MiB of new bad blocks</translation>
    </message>
    <message>
        <source>全盘写满校验</source>
        <translation>Fill and verify</translation>
    </message>
    <message>
        <source>可用空间 %1，可以写入 %2（保留 %3 给文件系统）。
先做黑块检测；u盘没有虚标容量时，写满可用空间再全部读回校验，
最后删除填充文件，u盘上原有的文件不会被改动。</source>
        <translation>Free space %1; %2 can be written (%3 is left for the file system).
A capacity check comes first; if the stick does not fake its capacity, the free space
is filled and all of it read back, then the fill files are deleted.
The files already on the stick are not changed.</translation>
    </message>
    <message>
        <source>测试的数据量：</source>
        <translation>Amount to test:</translation>
    </message>
    <message>
        <source>测试的数据量</source>
        <translation>Amount to test</translation>
    </message>
    <message>
        <source>继续上次的全盘校验（已写入 %1）？不勾选则删除上次的填充文件，重新开始</source>
        <translation>Go on with the last fill and verify (%1 written so far)? If unticked, its fill files are deleted and it starts again</translation>
    </message>
    <message>
        <source>无法估计用时</source>
        <translation>Cannot estimate how long it will take</translation>
    </message>
    <message>
        <source>写满期间不要拔出u盘；可以随时停止，下次接着做。</source>
        <translation>Do not unplug the stick while it fills; you can stop at any time and go on next time.</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>不到 1 秒</source>
        <translation>under 1 s</translation>
    </message>
    <message>
        <source>约 %1 秒</source>
        <translation>about %1 s</translation>
    </message>
    <message>
        <source>约 %1 分钟</source>
        <translation>about %1 min</translation>
    </message>
    <message>
        <source>约 %1 小时 %2 分钟</source>
        <translation>about %1 h %2 min</translation>
    </message>
    <message>
        <source>多盘测试</source>
        <translation>Many sticks at once</translation>
    </message>
    <message>
        <source>同时测试插入的所有 U 盘（多盘测试窗口）。</source>
        <translation>test all the plugged-in USB sticks at once (the station window)</translation>
    </message>
    <message>
        <source>%1：--all 不能与 PATH 同时使用
</source>
        <translation>%1: --all cannot be used with PATH
</translation>
    </message>
    <message>
        <source>插入即测</source>
        <translation>Test on plug-in</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Tick all</translation>
    </message>
    <message>
        <source>全部停止</source>
        <translation>Stop all</translation>
    </message>
    <message>
        <source>停止这个 U 盘</source>
        <translation>Stop this stick</translation>
    </message>
    <message>
        <source>插入的 U 盘</source>
        <translation>Plugged-in sticks</translation>
    </message>
    <message>
        <source>请插入要测试的 U 盘：每个 U 盘一行。</source>
        <translation>Plug in the sticks to test: each gets a row.</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>USB 接口</source>
        <translation>USB port</translation>
    </message>
    <message>
        <source>连接速度</source>
        <translation>Link speed</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>与另一个 U 盘的序列号相同（假货常共用一个序列号）</source>
        <translation>Same serial number as another stick (fakes often share one)</translation>
    </message>
    <message>
        <source>不能测试：这是系统盘</source>
        <translation>Not tested: this is the system disk</translation>
    </message>
    <message>
        <source>不能测试：U 盘是只读的</source>
        <translation>Not tested: the stick is read-only</translation>
    </message>
    <message>
        <source>不能测试：正在检测中</source>
        <translation>Not tested: a test is already running on it</translation>
    </message>
    <message>
        <source>不能测试：U 盘已拔出</source>
        <translation>Not tested: the stick was unplugged</translation>
    </message>
    <message>
        <source>等待开始</source>
        <translation>Starting</translation>
    </message>
    <message>
        <source>%1 %2%</source>
        <translation>%1 %2%</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>Passed</translation>
    </message>
    <message>
        <source>有问题</source>
        <translation>Faulty</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>未能检测</source>
        <translation>Not tested</translation>
    </message>
    <message>
        <source>数据未恢复</source>
        <translation>Data not restored</translation>
    </message>
    <message>
        <source>结束（状态 %1）</source>
        <translation>Ended (status %1)</translation>
    </message>
    <message>
        <source>检测中被拔出（已完成 %1%）；插回后数据会被放回原处</source>
        <translation>Unplugged during the test (%1% done); its data is put back when it is plugged in again</translation>
    </message>
    <message>
        <source>%1 的磁盘图</source>
        <translation>Map of %1</translation>
    </message>
    <message>
        <source>检测结果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>检测中被拔出（已完成 %1%）；数据已放回原处</source>
        <translation>Unplugged during the test (%1% done); its data has been put back</translation>
    </message>
    <message>
        <source>块大小测速</source>
        <translation>Block size test</translation>
    </message>
    <message>
        <source>块大小测速没有进行：不能在 U 盘上建立测试文件</source>
        <translation>Block size test not run: could not make a test file on the stick</translation>
    </message>
    <message>
        <source>预计用时%1：黑块检测%2，写入%3，读回校验%4。</source>
        <translation>Expected to take %1: capacity check %2, writing %3, reading back %4.</translation>
    </message>
    <message>
        <source>粗略估计用时%1：黑块检测%2，写入%3，读回校验%4。</source>
        <translation>Rough estimate, %1: capacity check %2, writing %3, reading back %4.</translation>
    </message>
    <message>
        <source>试写超出了u盘的缓存：前 %1 写入 %2 MB/s，之后 %3 MB/s。</source>
        <translation>The trial write got past the stick&apos;s cache: the first %1 at %2 MiB/s, then %3 MiB/s.</translation>
    </message>
    <message>
        <source>试写 %1 秒一直是 %2 MB/s，没有写到u盘缓存的尽头；缓存用完后可能慢得多，所以只是粗略的估计。</source>
        <translation>The trial write ran at %2 MiB/s for %1 s without reaching the end of the stick&apos;s cache; past it the stick may be much slower, so this is only a rough estimate.</translation>
    </message>
    <message>
        <source>写入 %1 MB/s：这个u盘上次全盘写满校验时缓存之后的速度。</source>
        <translation>Writing at %1 MiB/s: this stick&apos;s speed past its cache in its last fill and verify.</translation>
    </message>
    <message>
        <source>读取 %1 MB/s。</source>
        <translation>Reading at %1 MiB/s.</translation>
    </message>
    <message>
        <source>读取速度没能测到，按写入速度估计。</source>
        <translation>The read speed could not be measured; the write speed is used instead.</translation>
    </message>
    <message>
        <source>正在试写几秒钟，估计用时…</source>
        <translation>Writing for a few seconds to estimate the time…</translation>
    </message>
    <message>
        <source>试写写了这次要写的全部 %1：写入 %2 MB/s。</source>
        <translation>The trial write covered everything this run will write (%1), at %2 MiB/s.</translation>
    </message>
    <message>
        <source>U 盘正被其他程序使用，检测没有进行。
结果列表里列出了这些程序。
关闭它们里 U 盘上的文件后，按“重试”再检测一次。</source>
        <translation>Other programs are using the stick, so the check did not run.
The result list names them.
Close the stick&apos;s files in them, then press Retry to check again.</translation>
    </message>
    <message>
        <source>上次的检测被意外中断，下列 U 盘上还有数据没有恢复：%1

现在恢复（可能需要输入管理员密码），还是以后再说？以后再说时什么也不写，数据留在恢复记录里，下次启动时再问。</source>
        <translation>The last check was cut short; data on these sticks is not back yet:%1

Repair it now (an administrator password may be asked for), or later? Later writes nothing: the data stays in the recovery records, and Korvane asks again at its next start.</translation>
    </message>
    <message>
        <source>现在恢复</source>
        <translation>Repair now</translation>
    </message>
    <message>
        <source>以后再说</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>%1（%2，%3）</source>
        <translation>%1 (%2, %3)</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>（无卷标）</source>
        <translation>(no label)</translation>
    </message>
    <message>
        <source>历史数据库已损坏，已移到一旁并重新开始</source>
        <translation>History database damaged: moved aside, started afresh</translation>
    </message>
    <message>
        <source>写入变慢 %1</source>
        <translation>Writes %1 slower</translation>
    </message>
    <message>
        <source>写入变快 %1</source>
        <translation>Writes %1 faster</translation>
    </message>
    <message>
        <source>读取变慢 %1</source>
        <translation>Reads %1 slower</translation>
    </message>
    <message>
        <source>读取变快 %1</source>
        <translation>Reads %1 faster</translation>
    </message>
    <message>
        <source>检测结论</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>正在停止…</source>
        <translation>Stopping…</translation>
    </message>
    <message>
        <source>正在停止：先做完手头的一步（写过的数据先恢复），然后结束</source>
        <translation>Stopping: the step in hand is finished first (what it wrote is put back), then the check ends</translation>
    </message>
    <message>
        <source>检测还在进行。
现在退出，会先做完手头的一步（写过的数据先恢复）再停止检测。</source>
        <translation>A check is still running.
Quitting now finishes the step in hand first (what it wrote is put back), then stops the check.</translation>
    </message>
    <message>
        <source>停止检测并退出</source>
        <translation>Stop the check and quit</translation>
    </message>
    <message>
        <source>继续检测</source>
        <translation>Keep checking</translation>
    </message>
    <message>
        <source>全盘写满校验已停止，u盘上留着已写入的 %1 填充文件。
删除它们，还是留着下次接着做？</source>
        <translation>The fill-and-verify check was stopped; the %1 of fill files it wrote are still on the stick.
Delete them, or keep them to go on next time?</translation>
    </message>
    <message>
        <source>删除填充文件</source>
        <translation>Delete the fill files</translation>
    </message>
    <message>
        <source>留着下次继续</source>
        <translation>Keep them for next time</translation>
    </message>
</context>
<context>
    <name>verify</name>
    <message>
        <source>%1秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1分%2秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1小时%2分</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>完好</source>
        <translation>good</translation>
    </message>
    <message>
        <source>轻微改变</source>
        <translation>slightly changed</translation>
    </message>
    <message>
        <source>被覆盖</source>
        <translation>overwritten</translation>
    </message>
    <message>
        <source>变成全零</source>
        <translation>turned to zeros</translation>
    </message>
    <message>
        <source>损坏</source>
        <translation>corrupt</translation>
    </message>
    <message>
        <source>读不出</source>
        <translation>unreadable</translation>
    </message>
    <message>
        <source>找不到 %1 所在的已挂载文件系统，全盘写满校验没有进行</source>
        <translation>No mounted file system found for %1; fill and verify not run</translation>
    </message>
    <message>
        <source>%1 是正在运行的系统的根文件系统，不能在它上面做全盘写满校验</source>
        <translation>%1 is the running system&apos;s root file system: no fill and verify on it</translation>
    </message>
    <message>
        <source>找不到 %1 所在的磁盘设备，无法先做黑块检测，全盘写满校验没有进行</source>
        <translation>No disk device found for %1, so no capacity check can come first; fill and verify not run</translation>
    </message>
    <message>
        <source>%1 位于系统盘 %2 上，不能在它上面做全盘写满校验</source>
        <translation>%1 is on the system drive %2: no fill and verify on it</translation>
    </message>
    <message>
        <source>%1 是只读挂载的，全盘写满校验没有进行</source>
        <translation>%1 is mounted read-only; fill and verify not run</translation>
    </message>
    <message>
        <source>%1 已存在，但不是 Korvane 建的文件夹，全盘写满校验没有进行（请先移走它）</source>
        <translation>%1 exists but is not a folder Korvane made; fill and verify not run (move it away first)</translation>
    </message>
    <message>
        <source>无法打开 %1（%2），全盘写满校验没有进行</source>
        <translation>Cannot open %1 (%2); fill and verify not run</translation>
    </message>
    <message>
        <source>%1 中的记录无效，全盘写满校验没有进行（请先移走它）</source>
        <translation>The record in %1 is invalid; fill and verify not run (move it away first)</translation>
    </message>
    <message>
        <source>u盘上有上次未完成的全盘写满校验留下的填充文件（已写入 %1）：继续它（--continue）或删除后重新开始（--fresh）</source>
        <translation>The stick holds fill files from an unfinished fill and verify (%1 written): go on with it (--continue) or remove them and start anew (--fresh)</translation>
    </message>
    <message>
        <source>无法删除上次留下的填充文件 %1，全盘写满校验没有进行</source>
        <translation>Cannot delete the fill file %1 left last time; fill and verify not run</translation>
    </message>
    <message>
        <source>上次留下的填充文件（%1）已删除</source>
        <translation>Fill files left last time (%1) deleted</translation>
    </message>
    <message>
        <source>没有可以继续的全盘写满校验，重新开始</source>
        <translation>No fill and verify to go on with; starting again</translation>
    </message>
    <message>
        <source>黑块检测没有得出结论，无法确定写满u盘是否安全，全盘写满校验没有进行，未写入任何数据</source>
        <translation>The capacity check reached no verdict, so filling the stick may not be safe; fill and verify not run, nothing written</translation>
    </message>
    <message>
        <source>这是虚标容量的u盘，全盘写满校验没有进行：写满它会覆盖u盘前部的文件，黑块检测的结论已经是答案，未写入任何数据</source>
        <translation>This stick fakes its capacity, so fill and verify was not run: filling it would overwrite the files at its start. The capacity check&apos;s verdict is the answer; nothing written</translation>
    </message>
    <message>
        <source>这是虚标容量的u盘，全盘写满校验没有进行：写到真实容量以后的数据会丢失，黑块检测的结论已经是答案，未写入任何数据</source>
        <translation>This stick fakes its capacity, so fill and verify was not run: data written past its real capacity is lost. The capacity check&apos;s verdict is the answer; nothing written</translation>
    </message>
    <message>
        <source>u盘的可用空间不足（%1，另需保留 %2 给文件系统），全盘写满校验没有进行</source>
        <translation>Not enough free space on the stick (%1, and %2 must be left for the file system); fill and verify not run</translation>
    </message>
    <message>
        <source>上次留下的填充文件已不能原样读回，已删除，重新开始全盘写满校验</source>
        <translation>The fill files left last time no longer read back as written: deleted, fill and verify starts again</translation>
    </message>
    <message>
        <source>继续上次的全盘写满校验：已写入的 %1 抽查无误，从这里接着写</source>
        <translation>Going on with the last fill and verify: the %1 already written spot-checks fine, writing on from there</translation>
    </message>
    <message>
        <source>无法在 %1 建立文件夹 %2（%3），全盘写满校验没有进行</source>
        <translation>Cannot create folder %2 in %1 (%3); fill and verify not run</translation>
    </message>
    <message>
        <source>可用空间 %1，将写入 %2 填充数据（文件夹 %3%4，保留 %5 给文件系统）</source>
        <translation>Free space %1; writing %2 of fill data (folder %3%4, %5 left for the file system)</translation>
    </message>
    <message>
        <source>文件系统不支持直接读写：写入后刷新到u盘、清除系统缓存，读回的数据来自u盘</source>
        <translation>The file system does not support direct I/O: written data is flushed to the stick and the system cache dropped, so reads come from the stick</translation>
    </message>
    <message>
        <source>写入和读回都绕过系统缓存（直接读写）</source>
        <translation>Writes and reads bypass the system cache (direct I/O)</translation>
    </message>
    <message>
        <source>写入 %1 后出错（%2），写入到此为止，已写入的部分照样读回校验</source>
        <translation>Error after writing %1 (%2): writing stops here; what was written is still read back and checked</translation>
    </message>
    <message>
        <source>写入时读回的早先数据已被后写的数据覆盖：u盘的地址会回绕（虚标容量），已停止写入</source>
        <translation>Data read back during the fill had been overwritten by later data: the stick&apos;s addresses wrap (fake capacity); writing stopped</translation>
    </message>
    <message>
        <source>填充文件在磁盘上的位置由文件系统给出（FIEMAP），下面的位置都是磁盘上的位置</source>
        <translation>The file system tells where the fill files are on the drive (FIEMAP), so the positions below are positions on the drive</translation>
    </message>
    <message>
        <source>填充文件在磁盘上的位置逐块查得（FIBMAP），下面的位置都是磁盘上的位置</source>
        <translation>Where the fill files are on the drive was looked up block by block (FIBMAP), so the positions below are positions on the drive</translation>
    </message>
    <message>
        <source>这个文件系统（%1）不告诉文件在磁盘上的位置，下面的位置是在填充数据中的位置，不是磁盘上的位置</source>
        <translation>This file system (%1) does not tell where files are on the drive, so the positions below count from the start of the fill data, not of the drive</translation>
    </message>
    <message>
        <source>用时%1</source>
        <translation>took %1</translation>
    </message>
    <message>
        <source>%1（填充数据中）</source>
        <translation>%1 into the fill data</translation>
    </message>
    <message>
        <source>全盘写满校验已停止，没有写入填充数据</source>
        <translation>Fill and verify stopped; no fill data written</translation>
    </message>
    <message>
        <source>全盘写满校验已停止：已写入的 %1 填充文件留在u盘上（%2%3），下次可以接着做，或选择删除</source>
        <translation>Fill and verify stopped: the %1 of fill files written stay on the stick (%2%3), to go on with next time or delete</translation>
    </message>
    <message>
        <source>u盘已不在（可能已拔出）：已写入 %1，已读回校验 %2，其中完好 %3；填充文件留在u盘上，下次插入时可以删除</source>
        <translation>The stick is gone (unplugged?): %1 written, %2 read back, %3 of it good; the fill files stay on the stick and can be deleted when it is plugged in again</translation>
    </message>
    <message>
        <source>全盘写满校验通过：写入的 %1 全部原样读回</source>
        <translation>Fill and verify passed: all %1 written read back correctly</translation>
    </message>
    <message>
        <source>，%1 %2</source>
        <translation>, %1 %2</translation>
    </message>
    <message>
        <source>全盘写满校验发现问题：读回 %1，完好 %2%3</source>
        <translation>Fill and verify found problems: %1 read back, %2 of it good%3</translation>
    </message>
    <message>
        <source>出错的位置从 %1 到 %2；存放在那里的文件会损坏</source>
        <translation>Errors from %1 to %2; files stored there will be damaged</translation>
    </message>
    <message>
        <source>数据被后写的数据覆盖：u盘的地址每 %1 回绕一次，真实容量约 %1</source>
        <translation>Data was overwritten by later data: the stick&apos;s addresses wrap every %1, so the real capacity is about %1</translation>
    </message>
    <message>
        <source>写入速度平均 %1 MB/s，最慢的 256 MB 为 %2 MB/s</source>
        <translation>Write speed %1 MiB/s on average, %2 MiB/s in the slowest 256 MiB</translation>
    </message>
    <message>
        <source>；读取速度平均 %1 MB/s，最慢的 256 MB 为 %2 MB/s</source>
        <translation>; read speed %1 MiB/s on average, %2 MiB/s in the slowest 256 MiB</translation>
    </message>
    <message>
        <source>写入速度：前 %1 约 %2 MB/s，之后约 %3 MB/s（u盘的高速缓存用完后）</source>
        <translation>Write speed: about %2 MiB/s for the first %1, then about %3 MiB/s (once the stick&apos;s fast cache is used up)</translation>
    </message>
    <message>
        <source>有填充文件未能删除：%1%2</source>
        <translation>Some fill files could not be deleted: %1%2</translation>
    </message>
    <message>
        <source>填充文件已全部删除，可用空间已恢复（%1）</source>
        <translation>All fill files deleted; the free space is back (%1)</translation>
    </message>
    <message>
        <source>%1：写入 %2 MB/s，剩余约 %3（%4 / %5，%6%）</source>
        <translation>%1: writing at %2 MiB/s, about %3 left (%4 / %5, %6%)</translation>
    </message>
    <message>
        <source>%1：写入（%4 / %5，%6%）</source>
        <translation>%1: writing (%4 / %5, %6%)</translation>
    </message>
    <message>
        <source>%1：读回校验 %2 MB/s，剩余约 %3（%4 / %5，%6%）</source>
        <translation>%1: reading back at %2 MiB/s, about %3 left (%4 / %5, %6%)</translation>
    </message>
    <message>
        <source>%1：读回校验（%4 / %5，%6%）</source>
        <translation>%1: reading back (%4 / %5, %6%)</translation>
    </message>
    <message>
        <source>u盘上没有上次留下的填充文件</source>
        <translation>No fill files were left on the stick</translation>
    </message>
</context>
</TS>
