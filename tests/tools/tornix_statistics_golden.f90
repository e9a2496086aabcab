! Writes the golden texts of the sparse core's statistics report for the records that
! tests/sparsepack/tornix_report_test.cpp sets up, with and without path solves:
!   gfortran tornix_statistics_golden.f90 -o golden && ./golden 2 > tornix_statistics_paths.txt
!   ./golden 0 > tornix_statistics.txt     (files in tests/sparsepack/data)
program golden
  implicit none
  integer :: n = 10, rank = 9, maxis = 500, needed = 321, nza = 25, maxlnz = 17
  real(8) :: s(50)
  character(len=8) :: arg
  call get_command_argument(1, arg)
  s = 0
  s(11) = 3; s(12) = 5; s(14) = 1; s(15) = 1
  s(20) = 1.5d0; s(21) = 0.25d0; s(22) = 0.125d0; s(24) = 0.5d0; s(25) = 0.0625d0
  s(26) = 0.375d0; s(27) = 0.03125d0
  if (arg == '2') then
    s(13) = 2; s(30) = 4; s(31) = 7; s(32) = 5; s(33) = 9; s(34) = 11; s(35) = 13
  end if
  write(*,'(A,F25.6)') '               **************'
  write(*,'(A,F25.6)') '               **** TORNIX ***'
  write(*,'(A,F25.6)') '               **************'
  write(*,'(A,F25.6)') '                   Jun 1994'
  write(*,'(A,F25.6)') ''
  write(*,'(A,F25.6)') '              SPARSE STATISTICS'
  write(*,'(A,I25)') '      DIMENSION OF MATRIX     =', n
  write(*,'(A,I25)') '      RANK                    =', rank
  write(*,'(A,I25)') '      STORAGE AVAILABLE       =', maxis
  write(*,'(A,I25)') '      MAXIMUM NEEDED          =', needed
  write(*,'(A,I25)') '      NZE IN UPPER TRIANGULAR =', n + nza
  write(*,'(A,I25)') '      NZE IN FACTOR           =', maxlnz
  write(*,'(A,I25)') '      NO. OF CALLS NUM FACT   =', int(s(11))
  write(*,'(A,I25)') '      NO. OF CALLS SOLVE      =', int(s(12))
  write(*,'(A,I25)') '      NO. OF CALLS SPARS SOLV =', int(s(13))
  write(*,'(A,I25)') '      NO. OF CALLS DET / LDET =', int(s(14))
  write(*,'(A,I25)') '      NO. OF CALLS SPARS INV  =', int(s(15))
  if (s(13) /= 0) then
  write(*,'(A,I25)') '      MAX NO. NODES           =', int(s(30))
  write(*,'(A,I25)') '      MAX PATH LENGTH         =', int(s(31))
  write(*,'(A,F25.3)') '      AVG NO. NODES FPATH     =', s(32) / s(13)
  write(*,'(A,F25.3)') '      AVG NO. NODES BPATH     =', s(33) / s(13)
  write(*,'(A,F25.3)') '      AVG FPATH LENGTH        =', s(34) / s(13)
  write(*,'(A,F25.3)') '      AVG BPATH LENGTH        =', s(35) / s(13)
  end if
  write(*,'(A,F25.6)') '      TOTAL CPU TIME IN TORNIX =', s(20)
  write(*,'(A,F25.6)') '      TIME FOR FINDING ORDER  =', s(21)
  write(*,'(A,F25.6)') '      TIME FOR SYMBOLIC FAC   =', s(22)
  write(*,'(A,F25.6)') '      TIME FOR NUMERICAL FAC  =', s(24)
  write(*,'(A,F25.6)') '      TIME FOR SOLVE          =', s(25)
  write(*,'(A,F25.6)') '      TIME FOR SPARSE SOLVE   =', s(27)
  write(*,'(A,F25.6)') '      TIME FOR SPARSE INVERSE =', s(26)
end program golden
